<?php
// Test stand-in for the script on the web space: records every request it
// receives (raw body, headers, decoded fields) and answers what the test put
// into ctl/. Files: rec/N.head, rec/N.body, rec/N.post (name=hex per line).
$root = __DIR__;
$rec = "$root/rec";
$ctl = "$root/ctl";
@mkdir($rec);
@mkdir($ctl);

$lock = fopen("$root/rec.lock", 'c');
flock($lock, LOCK_EX);
$n = 1;
while (file_exists("$rec/$n.head")) {
    $n++;
}
$head = $_SERVER['REQUEST_METHOD'] . ' ' . $_SERVER['REQUEST_URI'] . "\n";
foreach (getallheaders() as $name => $value) {
    $head .= "$name: $value\n";
}
$post = '';
foreach ($_POST as $name => $value) {
    $post .= $name . '=' . bin2hex($value) . "\n";
}
foreach ($_FILES as $name => $file) {
    $post .= $name . '[file]=' . bin2hex($file['name']) . ':' . bin2hex(file_get_contents($file['tmp_name'])) . "\n";
}
file_put_contents("$rec/$n.body", file_get_contents('php://input'));
file_put_contents("$rec/$n.post", $post);
file_put_contents("$rec/$n.head", $head);

// Answers queued in ctl/queue/ go first, one per request, in name order.
$answer = null;
$queued = glob("$ctl/queue/*");
if ($queued) {
    sort($queued);
    $answer = file_get_contents($queued[0]);
    unlink($queued[0]);
}
flock($lock, LOCK_UN);

if (file_exists("$ctl/status")) {
    http_response_code((int)file_get_contents("$ctl/status"));
}
if (!isset($_COOKIE['QXSESSION'])) {
    setcookie('QXSESSION', "session$n");
}
header('Content-Type: text/plain');
if ($answer === null) {
    $answer = file_exists("$ctl/reply") ? file_get_contents("$ctl/reply") : "+OK recorded $n";
}
echo $answer;

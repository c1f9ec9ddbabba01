<?php
// Stand-in for the script behind the local servers in tests: a small mailbox
// (mbox/N.eml) that answers every POP3 command in reply syntax, accepts every
// message, and records each raw request body as rec/N.body in arrival order.
// The test steers it with files in ctl/: ctl/COMMAND replaces the answer to
// that command, ctl/COMMAND.delay (seconds) holds the answer back.
$root = __DIR__;
$lock = fopen("$root/rec.lock", 'c');
flock($lock, LOCK_EX);
$n = 1;
while (file_exists("$root/rec/$n.body")) {
    $n++;
}
file_put_contents("$root/rec/$n.body", file_get_contents('php://input'));
flock($lock, LOCK_UN);

$command = isset($_POST['COMMAND']) ? $_POST['COMMAND'] : '';
$id = isset($_POST['MESSAGE_ID']) ? (int)$_POST['MESSAGE_ID'] : -1;

function messages($root)
{
    $list = [];
    for ($i = 1; file_exists("$root/mbox/$i.eml"); $i++) {
        $list[$i] = file_get_contents("$root/mbox/$i.eml");
    }
    return $list;
}

function stuffed($text)
{
    if (substr($text, -2) !== "\r\n") {
        $text .= "\r\n";
    }
    $text = str_replace("\r\n.", "\r\n..", $text);
    if (substr($text, 0, 1) === '.') {
        $text = '.' . $text;
    }
    return $text . ".\r\n";
}

$mbox = messages($root);
switch ($command) {
    case 'POP3_LOGIN':
        $answer = "+OK logged in";
        break;
    case 'POP3_STAT':
        $answer = '+OK ' . count($mbox) . ' ' . array_sum(array_map('strlen', $mbox));
        break;
    case 'POP3_LIST':
    case 'POP3_UIDL':
        $line = function ($i, $m) use ($command) {
            return $i . ' ' . ($command === 'POP3_LIST' ? strlen($m) : 'uid-' . md5($m));
        };
        if ($id === -1) {
            $answer = '+OK ' . count($mbox) . " messages\r\n";
            foreach ($mbox as $i => $m) {
                $answer .= $line($i, $m) . "\r\n";
            }
            $answer .= ".\r\n";
        } elseif (isset($mbox[$id])) {
            $answer = '+OK ' . $line($id, $mbox[$id]);
        } else {
            $answer = "-ERR no such message";
        }
        break;
    case 'POP3_RETR':
        $answer = isset($mbox[$id]) ? '+OK ' . strlen($mbox[$id]) . " octets\r\n" . stuffed($mbox[$id])
                                    : "-ERR no such message";
        break;
    case 'POP3_TOP':
        if (isset($mbox[$id])) {
            $parts = explode("\r\n\r\n", $mbox[$id], 2);
            $body = isset($parts[1]) ? explode("\r\n", $parts[1]) : [];
            $lines = array_slice($body, 0, (int)$_POST['NUM_LINES']);
            $answer = "+OK top follows\r\n" . stuffed($parts[0] . "\r\n\r\n" . implode("\r\n", $lines));
        } else {
            $answer = "-ERR no such message";
        }
        break;
    case 'POP3_RSET':
        $answer = "+OK reset";
        break;
    case 'POP3_DELE_MSGS':
        $answer = "+OK deleted " . $_POST['MESSAGE_NUMS'];
        break;
    case 'SMTP_SENDMAIL':
        $answer = "250 OK queued";
        break;
    default:
        $answer = "-ERR unknown command $command";
}
if ($command !== '' && file_exists("$root/ctl/$command")) {
    $answer = file_get_contents("$root/ctl/$command");
}
if ($command !== '' && file_exists("$root/ctl/$command.delay")) {
    usleep((int)(1000000 * (float)file_get_contents("$root/ctl/$command.delay")));
}
header('Content-Type: text/plain');
echo $answer;

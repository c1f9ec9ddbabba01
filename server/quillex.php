<?php
// Quillex server script. The Quillex program sends every POP3 command and
// every outgoing message of a desktop mail program here as one form POST;
// this script talks to the real POP3 or SMTP server (or the web host's mail
// function) and answers in POP3 or SMTP reply syntax.
// Copyright (c) The Quillex developers. MIT licence, see LICENSE.

// Written by the Quillex program when it prepares the script; a script that
// still holds the placeholder answers nothing but an error.
$scriptPassword = "abc";

// Certificates of mail servers are not checked by default: mail hosts of
// shared web space often present certificates for another name. Set to true
// when the mail server's certificate matches its name.
$verifyMailServerCertificates = false;
// Seconds to wait for a mail server to connect and for each of its answers.
$mailServerTimeout = 25;
// Seconds to wait for an SMTP server's reply to the end of a message, as long
// as RFC 5321 asks for: a server may store the message and then run it through
// a slow content filter before it answers. Giving up earlier reports a message
// as not sent that went out, and the mail program sends it again.
$endOfDataTimeout = 600;
// Seconds one request may take in all: the wait for the end of a message
// above and the transfer before it (a 5 MiB message from a slow server takes
// a while).
$requestTimeLimit = 900;

// ---------------------------------------------------------------------------

// Nothing but the answer may reach the output: no warnings, no charset
// conversion, no output filters.
error_reporting(E_ALL);
ini_set('display_errors', '0');
ini_set('default_charset', '');
ini_set('zlib.output_compression', '0');
while (ob_get_level() > 0) {
    ob_end_clean();
}
$GLOBALS['quillexLastWarning'] = '';
set_error_handler(function ($number, $text) {
    $GLOBALS['quillexLastWarning'] = $text;
    return true;
});
$GLOBALS['quillexAnswered'] = false;
register_shutdown_function(function () {
    // A fatal error (memory, time limit) still gives the gateway an answer.
    $error = error_get_last();
    $fatal = E_ERROR | E_PARSE | E_CORE_ERROR | E_COMPILE_ERROR | E_USER_ERROR;
    if (!$GLOBALS['quillexAnswered'] && $error !== null && ($error['type'] & $fatal)) {
        if (!headers_sent()) {
            // The gateway reads the text only from an answer with status 200.
            // PHP has set a status line of 500 by now, which only a status
            // line of our own replaces (http_response_code() does not).
            $protocol = isset($_SERVER['SERVER_PROTOCOL']) && preg_match('#^HTTP/1\.[01]$#', $_SERVER['SERVER_PROTOCOL'])
                ? $_SERVER['SERVER_PROTOCOL'] : 'HTTP/1.0';
            header($protocol . ' 200 OK', true, 200);
            header('Content-Type: text/plain');
        }
        echo '-ERR Script error: ' . str_replace(array("\r", "\n"), ' ', $error['message']);
    }
});
@set_time_limit($requestTimeLimit);
ignore_user_abort(false);

require_once __DIR__ . '/class.smtp.php';
require_once __DIR__ . '/pop3.class.inc.php';
require_once __DIR__ . '/class.mailer.inc.php';

MailSocket::limitRequest($requestTimeLimit, quillex_reply_limit());

function quillex_answer($text)
{
    if (!headers_sent()) {
        header('Content-Type: text/plain');
        header('Cache-Control: no-store');
    }
    $GLOBALS['quillexAnswered'] = true;
    echo $text;
}

function quillex_field($name)
{
    return isset($_POST[$name]) && is_string($_POST[$name]) ? $_POST[$name] : '';
}

// Bytes of an ini size ("8M", "512k", "1G", "2097152") as a number.
function quillex_ini_bytes($value)
{
    $value = trim((string)$value);
    if (!preg_match('/^(\d+)\s*([kKmMgG]?)/', $value, $m)) {
        return 0;
    }
    $shift = array('' => 0, 'K' => 10, 'M' => 20, 'G' => 30);
    return (float)$m[1] * pow(2, $shift[strtoupper($m[2])]);
}

// The most bytes one reply of a mail server may take: half of what
// memory_limit leaves (a growing string may be copied once as it grows),
// less room for the rest of the request. 0 when memory is not limited.
function quillex_reply_limit()
{
    $limit = quillex_ini_bytes(ini_get('memory_limit'));
    if ($limit <= 0) {
        return 0;
    }
    return (int)max(1 << 20, ($limit - memory_get_usage(true)) / 2 - (2 << 20));
}

// The largest unit that states the bytes exactly ("8M", "1536K", "100B").
function quillex_size_text($bytes)
{
    foreach (array('G' => 30, 'M' => 20, 'K' => 10) as $letter => $shift) {
        $unit = pow(2, $shift);
        if ($bytes >= $unit && fmod($bytes, $unit) == 0) {
            return sprintf('%.0f%s', $bytes / $unit, $letter);
        }
    }
    return sprintf('%.0fB', $bytes);
}

// Latin-1 and the Windows-1252 letters of 0x80-0x9F as UTF-8: the program
// sends a password in Windows-1252 whenever it fits, while the script file
// may hold it as UTF-8.
function quillex_cp1252_to_utf8($text)
{
    static $high = array(0x80 => 0x20AC, 0x82 => 0x201A, 0x83 => 0x0192, 0x84 => 0x201E, 0x85 => 0x2026,
                         0x86 => 0x2020, 0x87 => 0x2021, 0x88 => 0x02C6, 0x89 => 0x2030, 0x8A => 0x0160,
                         0x8B => 0x2039, 0x8C => 0x0152, 0x8E => 0x017D, 0x91 => 0x2018, 0x92 => 0x2019,
                         0x93 => 0x201C, 0x94 => 0x201D, 0x95 => 0x2022, 0x96 => 0x2013, 0x97 => 0x2014,
                         0x98 => 0x02DC, 0x99 => 0x2122, 0x9A => 0x0161, 0x9B => 0x203A, 0x9C => 0x0153,
                         0x9E => 0x017E, 0x9F => 0x0178);
    $out = '';
    $length = strlen($text);
    for ($i = 0; $i < $length; $i++) {
        $c = ord($text[$i]);
        $c = isset($high[$c]) ? $high[$c] : $c;
        if ($c < 0x80) {
            $out .= chr($c);
        } elseif ($c < 0x800) {
            $out .= chr(0xC0 | ($c >> 6)) . chr(0x80 | ($c & 0x3F));
        } else {
            $out .= chr(0xE0 | ($c >> 12)) . chr(0x80 | (($c >> 6) & 0x3F)) . chr(0x80 | ($c & 0x3F));
        }
    }
    return $out;
}

function quillex_password_matches($expected, $given)
{
    if (hash_equals($expected, $given)) {
        return true;
    }
    return !preg_match('//u', $given) && hash_equals($expected, quillex_cp1252_to_utf8($given));
}

// The request's account, checked so that nothing but a host name and port
// reaches the socket layer and nothing but one line reaches a mail server.
class QuillexRequest
{
    public $command;
    public $accountType;
    public $host;
    public $port;
    public $ssl;
    public $user;
    public $password;

    public function __construct($defaultPort, $tlsPort)
    {
        $this->command = quillex_field('COMMAND');
        $this->accountType = strtoupper(quillex_field('ACCOUNTTYPE'));
        $this->host = trim(quillex_field('SERVERNAME'));
        $this->ssl = quillex_field('USESSL') === '1';
        $this->user = quillex_field('USERNAME');
        $this->password = quillex_field('PASSWORD');
        $port = trim(quillex_field('SERVERPORT'));
        $this->port = ctype_digit($port) ? (int)$port : -1;
        if ($this->port === 0) {
            $this->port = $this->ssl ? $tlsPort : $defaultPort;
        }
    }

    public function checkServer()
    {
        if ($this->host === '') {
            throw new MailServerError('No mail server given');
        }
        if (!preg_match('/^([A-Za-z0-9_-]+(\.[A-Za-z0-9_-]+)*\.?|\[?[0-9A-Fa-f:.]+\]?)$/', $this->host)) {
            throw new MailServerError('Invalid mail server name "' . $this->host . '"');
        }
        $this->host = trim($this->host, '[]');
        if ($this->port < 1 || $this->port > 65535) {
            throw new MailServerError('Invalid mail server port "' . quillex_field('SERVERPORT') . '"');
        }
    }

    public static function checkLine($what, $value)
    {
        if (strpbrk($value, "\r\n\0") !== false) {
            throw new MailServerError($what . ' must not contain line breaks');
        }
    }

    // Session key of the mailbox: the numbers this connection was told
    // belong to one account.
    public function mailboxKey()
    {
        return sha1(strtolower($this->host) . "\0" . $this->port . "\0" . $this->user . "\0" . ($this->ssl ? 1 : 0));
    }
}

// ---------------------------------------------------------------------------
// POP3

class QuillexPop3
{
    private $request;
    private $timeout;
    private $verify;
    private $sessionOpen;

    public function __construct(QuillexRequest $request, $timeout, $verify)
    {
        $this->request = $request;
        $this->timeout = $timeout;
        $this->verify = $verify;
    }

    public function run()
    {
        $r = $this->request;
        if ($r->accountType === 'IMAP4') {
            throw new MailServerError('IMAP4 accounts are not supported by this script');
        }
        if ($r->command === 'POP3_RSET') {
            // Deletions reach the server only with POP3_DELE_MSGS, so there is
            // nothing to undo there.
            return "+OK\r\n";
        }
        $r->checkServer();
        if ($r->user === '' || $r->password === '') {
            throw new MailServerError('No user name or password given');
        }
        QuillexRequest::checkLine('The user name', $r->user);
        QuillexRequest::checkLine('The password', $r->password);

        $this->sessionOpen = $this->startSession();
        switch ($r->command) {
            case 'POP3_LOGIN':
                return $this->login();
            case 'POP3_STAT':
                return $this->readAll('STAT');
            case 'POP3_LIST':
            case 'POP3_UIDL':
                $verb = substr($r->command, 5);
                $id = $this->messageId('MESSAGE_ID', true);
                return $id === -1 ? $this->readAll($verb) : $this->readOne($verb . ' ' . $id, $id, false);
            case 'POP3_RETR':
                $id = $this->messageId('MESSAGE_ID', false);
                return $this->readOne('RETR ' . $id, $id, true);
            case 'POP3_TOP':
                $id = $this->messageId('MESSAGE_ID', false);
                $lines = $this->messageId('NUM_LINES', false, 0);
                return $this->readOne('TOP ' . $id . ' ' . $lines, $id, true);
            case 'POP3_DELE_MSGS':
                return $this->delete();
        }
        throw new MailServerError('Unknown command "' . $r->command . '"');
    }

    private function connect()
    {
        $r = $this->request;
        $client = new Pop3Client($r->host, $r->port, $r->ssl, $this->timeout, $this->verify);
        $client->login($r->user, $r->password);
        return $client;
    }

    // POP3 fixes the numbering of a session at login, so the unique ids the
    // mailbox has now are what each number means for the rest of it, listed
    // or not. A new login starts a new mailbox view: numbers told before are
    // void. A server without UIDL leaves nothing to check against.
    private function login()
    {
        $client = $this->connect();
        $uids = $client->uids();
        $client->quit();
        $this->setRemembered($uids === null ? array() : $uids);
        return "+OK Login OK\r\n";
    }

    // STAT, LIST or UIDL for the whole mailbox. Every number it tells of is
    // remembered with its unique id, unless one was remembered before.
    private function readAll($verb)
    {
        $client = $this->connect();
        $answer = $verb === 'STAT' ? $client->command('STAT') : $client->multiLine($verb);
        $uids = $client->uids();
        $client->quit();
        if ($uids !== null) {
            $this->setRemembered($this->remembered() + $uids);
        }
        return $answer;
    }

    // A command about one message. When the message under that number is
    // no longer the one this connection was told of, the mailbox changed
    // behind the mail program's back: answering would hand it another message.
    private function readOne($command, $id, $multiLine)
    {
        $client = $this->connect();
        $uid = $client->uidOf($id);
        $remembered = $this->remembered();
        if ($uid !== null && isset($remembered[$id]) && $remembered[$id] !== $uid) {
            $client->quit();
            throw new MailServerError('Message ' . $id . ' is no longer on the server; the mailbox changed since it was listed');
        }
        $answer = $multiLine ? $client->multiLine($command) : $client->command($command);
        $client->quit();
        if ($uid !== null && !isset($remembered[$id])) {
            $remembered[$id] = $uid;
            $this->setRemembered($remembered);
        }
        return $answer;
    }

    // Deletes the batch only when every number still names the message it
    // named at login (or when it was first reported, for a message that came
    // in later); otherwise nothing at all.
    private function delete()
    {
        $text = quillex_field('MESSAGE_NUMS');
        if (!preg_match('/^\d+(,\d+)*$/', $text)) {
            throw new MailServerError('Invalid message numbers "' . $text . '"');
        }
        $numbers = array_values(array_unique(array_map('intval', explode(',', $text))));
        if (!$this->sessionOpen) {
            throw new MailServerError('No session: the script cannot tell which messages were listed, so it deletes none');
        }
        $remembered = $this->remembered();
        foreach ($numbers as $n) {
            if (!isset($remembered[$n])) {
                throw new MailServerError('Message ' . $n . ' was not on the server at login; nothing deleted');
            }
        }
        $client = $this->connect();
        $uids = $client->uids();
        if ($uids === null) {
            $client->quit();
            throw new MailServerError('The server gives no unique ids, so the messages cannot be checked; nothing deleted');
        }
        foreach ($numbers as $n) {
            if (!isset($uids[$n]) || $uids[$n] !== $remembered[$n]) {
                $client->quit();
                throw new MailServerError('Message ' . $n . ' is no longer on the server (the mailbox changed); nothing deleted');
            }
        }
        foreach ($numbers as $n) {
            try {
                $client->command('DELE ' . $n);
            } catch (MailServerError $e) {
                // Without QUIT the server keeps every message marked so far.
                $client->drop();
                throw new MailServerError($e->getMessage() . ' (DELE ' . $n . '); nothing deleted');
            }
        }
        $client->command('QUIT');
        $client->drop();
        $this->setRemembered(array());
        return '+OK ' . count($numbers) . " messages deleted\r\n";
    }

    // A number field: a positive integer (or -1 where $allowAll), or from $minimum up.
    private function messageId($field, $allowAll, $minimum = 1)
    {
        $text = trim(quillex_field($field));
        if ($allowAll && ($text === '-1' || $text === '')) {
            return -1;
        }
        if (!ctype_digit($text) || (int)$text < $minimum || strlen($text) > 9) {
            throw new MailServerError('Invalid ' . $field . ' "' . $text . '"');
        }
        return (int)$text;
    }

    private function startSession()
    {
        if (session_status() === PHP_SESSION_ACTIVE) {
            return true;
        }
        if (session_status() === PHP_SESSION_DISABLED) {
            return false;
        }
        ini_set('session.use_strict_mode', '1');
        ini_set('session.use_only_cookies', '1');
        ini_set('session.use_trans_sid', '0');
        ini_set('session.cookie_httponly', '1');
        session_name('QUILLEXSESSION');
        session_cache_limiter('nocache');
        return @session_start() === true;
    }

    private function remembered()
    {
        $key = $this->request->mailboxKey();
        return $this->sessionOpen && isset($_SESSION['mailboxes'][$key]) ? $_SESSION['mailboxes'][$key] : array();
    }

    private function setRemembered(array $uids)
    {
        if ($this->sessionOpen) {
            $_SESSION['mailboxes'][$this->request->mailboxKey()] = $uids;
        }
    }
}

// ---------------------------------------------------------------------------
// SMTP

function quillex_send_mail(QuillexRequest $r, $timeout, $endOfDataTimeout, $verify)
{
    $data = quillex_field('SMTPDATA');
    if ($data === '') {
        throw new MailServerError('No message data');
    }
    $from = quillex_field('MAILFROM');
    QuillexRequest::checkLine('The sender', $from);
    $recipients = array();
    foreach (explode(',', quillex_field('RCPTTO')) as $recipient) {
        $recipient = trim($recipient);
        if ($recipient !== '') {
            QuillexRequest::checkLine('A recipient', $recipient);
            $recipients[] = $recipient;
        }
    }
    $mailer = new QuillexMailer();
    $mailer->timeout = $timeout;
    $mailer->endOfDataTimeout = $endOfDataTimeout;
    $mailer->verifyCertificates = $verify;
    if ($r->accountType === 'PHPMAIL') {
        $subject = quillex_field('MAILSUBJECT');
        QuillexRequest::checkLine('The subject', str_replace(array("\r\n ", "\r\n\t"), ' ', $subject));
        return $mailer->sendPhpMail($from, $recipients, $subject, $data);
    }
    if ($r->accountType !== 'SMTP') {
        throw new MailServerError('Account type "' . quillex_field('ACCOUNTTYPE') . '" is not supported for sending');
    }
    if (count($recipients) === 0) {
        throw new MailServerError('No recipients given');
    }
    $r->checkServer();
    QuillexRequest::checkLine('The user name', $r->user);
    QuillexRequest::checkLine('The password', $r->password);
    $name = isset($_SERVER['SERVER_NAME']) ? $_SERVER['SERVER_NAME'] : '';
    $mailer->heloName = preg_match('/^[A-Za-z0-9.-]+\.[A-Za-z]+$/', $name) ? $name : 'localhost';
    return $mailer->sendSmtp($r->host, $r->port, $r->ssl, $r->user, $r->password, $from, $recipients, $data);
}

// ---------------------------------------------------------------------------

function quillex_main($scriptPassword, $timeout, $endOfDataTimeout, $verify)
{
    if (!isset($_SERVER['REQUEST_METHOD']) || $_SERVER['REQUEST_METHOD'] !== 'POST') {
        return '-ERR This script answers the Quillex program only';
    }
    if (count($_POST) === 0 && isset($_SERVER['CONTENT_LENGTH']) && (int)$_SERVER['CONTENT_LENGTH'] > 0) {
        return '-ERR The request is larger than this web space takes (post_max_size ' . ini_get('post_max_size') . ')';
    }
    if ($scriptPassword === 'abc') {
        return '-ERR The script has no password yet; prepare it with the Quillex program';
    }
    if (!quillex_password_matches($scriptPassword, quillex_field('SCRIPTPASSWORD'))) {
        return '-ERR Wrong script password';
    }
    $command = quillex_field('COMMAND');
    if ($command === 'POP3_TEST') {
        return 'TEST OK';
    }
    if ($command === 'POP3_GETUPLOADLIMIT') {
        $upload = quillex_ini_bytes(ini_get('upload_max_filesize'));
        $post = quillex_ini_bytes(ini_get('post_max_size'));
        // post_max_size 0 means no limit.
        return quillex_size_text($post > 0 && $post < $upload ? $post : $upload);
    }
    try {
        if ($command === 'SMTP_SENDMAIL') {
            return quillex_send_mail(new QuillexRequest(25, 465), $timeout, $endOfDataTimeout, $verify);
        }
        if (substr($command, 0, 5) === 'POP3_') {
            $pop3 = new QuillexPop3(new QuillexRequest(110, 995), $timeout, $verify);
            return $pop3->run();
        }
        return '-ERR Unknown command "' . str_replace(array("\r", "\n"), ' ', $command) . '"';
    } catch (MailServerError $e) {
        return $e->getMessage();
    }
}

quillex_answer(quillex_main($scriptPassword, $mailServerTimeout, $endOfDataTimeout,
                            $verifyMailServerCertificates));

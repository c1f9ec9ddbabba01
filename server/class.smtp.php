<?php
// Quillex server scripts: the line-based socket that the POP3 and SMTP
// clients share, and the SMTP client.
// Copyright (c) The Quillex developers. MIT licence, see LICENSE.

// The text of the last PHP warning, kept by the script's error handler (a
// warning never reaches the answer itself); $default when there was none.
function quillex_last_warning($default)
{
    $text = isset($GLOBALS['quillexLastWarning']) ? $GLOBALS['quillexLastWarning'] : '';
    $GLOBALS['quillexLastWarning'] = '';
    // "stream_socket_client(): Unable to connect ..." reads better without the function name.
    $text = preg_replace('/^[a-z_]+\(\): /', '', $text);
    return $text !== '' ? $text : $default;
}

// A failure whose message is a complete answer for the gateway: it begins
// with "-ERR " and is one line.
class MailServerError extends Exception
{
    public function __construct($text)
    {
        $text = trim(str_replace(array("\r\n", "\r", "\n"), ' ', $text));
        // A server that sends an endless line must not make the answer endless.
        if (strlen($text) > 1000) {
            $text = substr($text, 0, 1000) . '...';
        }
        if (substr($text, 0, 5) !== '-ERR ') {
            $text = '-ERR ' . $text;
        }
        parent::__construct($text);
    }
}

// One TCP connection to a mail server, with implicit TLS or a later switch to
// TLS (STLS, STARTTLS). Every read and write is bounded by the time-out and by
// the request's deadline, so a dead or dawdling server ends in a
// MailServerError instead of a hang.
class MailSocket
{
    // Set once per request through limitRequest().
    private static $deadline = null;
    private static $timeLimit = 0;
    private static $replyLimit = 0;

    private $stream = null;
    private $where;
    private $host;
    private $timeout;
    private $verify;
    private $tls = false;

    public function __construct($host, $port, $implicitTls, $timeout, $verifyCertificates)
    {
        $this->host = $host;
        $this->timeout = $timeout;
        $this->verify = $verifyCertificates;
        $this->where = $host . ':' . $port;
        $address = (strpos($host, ':') !== false ? '[' . $host . ']' : $host) . ':' . $port;
        $context = stream_context_create(array('ssl' => $this->tlsOptions()));
        $errno = 0;
        $errstr = '';
        $stream = @stream_socket_client(($implicitTls ? 'ssl://' : 'tcp://') . $address, $errno, $errstr,
                                        $timeout, STREAM_CLIENT_CONNECT, $context);
        if ($stream === false) {
            $reason = $errstr !== '' ? $errstr : quillex_last_warning('no reason given');
            if ($implicitTls && $errno === 0) {
                throw new MailServerError('TLS connection to ' . $this->where . ' failed: ' . $reason);
            }
            throw new MailServerError('Cannot connect to ' . $this->where . ': ' . $reason);
        }
        $this->stream = $stream;
        $this->tls = $implicitTls;
        stream_set_timeout($this->stream, $timeout);
    }

    public function __destruct()
    {
        $this->close();
    }

    // The request must be done $seconds from now: PHP's own time limit does
    // not count the time spent waiting on a socket, so a server that trickles
    // an answer would hold the script for ever. One multi-line reply may take
    // at most $replyBytes (0: no bound), so that an endless or huge reply ends
    // in an answer rather than in a fatal memory error.
    public static function limitRequest($seconds, $replyBytes)
    {
        self::$deadline = microtime(true) + $seconds;
        self::$timeLimit = $seconds;
        self::$replyLimit = $replyBytes;
    }

    public function where()
    {
        return $this->where;
    }

    public function isTls()
    {
        return $this->tls;
    }

    // Switches the connection to TLS after STLS or STARTTLS was accepted.
    public function startTls()
    {
        foreach ($this->tlsOptions() as $name => $value) {
            stream_context_set_option($this->stream, 'ssl', $name, $value);
        }
        $method = defined('STREAM_CRYPTO_METHOD_ANY_CLIENT') ? STREAM_CRYPTO_METHOD_ANY_CLIENT
                                                             : STREAM_CRYPTO_METHOD_TLS_CLIENT;
        if (@stream_socket_enable_crypto($this->stream, true, $method) !== true) {
            $reason = quillex_last_warning('handshake failed');
            $this->close();
            throw new MailServerError('TLS handshake with ' . $this->where . ' failed: ' . $reason);
        }
        $this->tls = true;
    }

    public function isOpen()
    {
        return $this->stream !== null;
    }

    public function write($data)
    {
        $this->ensureOpen();
        $length = strlen($data);
        for ($done = 0; $done < $length;) {
            $this->boundWait();
            $n = @fwrite($this->stream, $done === 0 ? $data : substr($data, $done));
            if ($n === false || $n === 0) {
                $this->fail('writing');
            }
            $done += $n;
        }
    }

    // One line with its line end as the server sent it (at most 64 KiB of it).
    public function readLine()
    {
        $this->ensureOpen();
        return $this->readPart();
    }

    // readLine() with a wait of $seconds instead of the usual time-out, still
    // within the request's deadline.
    public function readLineWithin($seconds)
    {
        $this->ensureOpen();
        $usual = $this->timeout;
        $this->timeout = $seconds;
        stream_set_timeout($this->stream, $seconds);
        try {
            return $this->readPart();
        } finally {
            $this->timeout = $usual;
            if ($this->stream !== null) {
                stream_set_timeout($this->stream, $usual);
            }
        }
    }

    // Appends the lines after a POP3 status line, up to and including the "."
    // line, to $reply byte for byte (dot-stuffing stays as it is). One growing
    // string: a list of lines takes several times the size of a large message.
    public function readDotTerminated($reply = '')
    {
        $this->ensureOpen();
        $atLineStart = true;
        for (;;) {
            // Line by line: fread() on a socket may wait for more than the
            // server sends once part of the reply sits in PHP's buffer already.
            $chunk = $this->readPart();
            $reply .= $chunk;
            if ($atLineStart && $chunk === ".\r\n") {
                return $reply;
            }
            $atLineStart = substr($chunk, -1) === "\n";
            if (self::$replyLimit > 0 && strlen($reply) > self::$replyLimit) {
                $this->close();
                throw new MailServerError('The answer of ' . $this->where . ' is larger than this script may hold ' .
                                          'in memory (' . self::$replyLimit . ' bytes with memory_limit ' .
                                          ini_get('memory_limit') . ')');
            }
        }
    }

    public function close()
    {
        if ($this->stream !== null) {
            @fclose($this->stream);
            $this->stream = null;
        }
    }

    private function ensureOpen()
    {
        if ($this->stream === null) {
            throw new MailServerError('The connection to ' . $this->where . ' is closed');
        }
    }

    private function readPart()
    {
        $this->boundWait();
        $line = @fgets($this->stream, 65536);
        if ($line === false || $line === '') {
            $this->fail('reading');
        }
        return $line;
    }

    // The next read or write waits no longer than the time-out, nor past the
    // request's deadline.
    private function boundWait()
    {
        if (self::$deadline === null) {
            return;
        }
        $left = self::$deadline - microtime(true);
        if ($left <= 0) {
            $this->close();
            throw $this->overTime();
        }
        if ($left < $this->timeout) {
            stream_set_timeout($this->stream, (int)$left, (int)(($left - (int)$left) * 1000000));
        }
    }

    private function fail($doing)
    {
        $meta = $this->stream !== null ? stream_get_meta_data($this->stream) : array();
        $this->close();
        if (!empty($meta['timed_out']) && self::$deadline !== null && microtime(true) >= self::$deadline) {
            throw $this->overTime();
        }
        if (!empty($meta['timed_out'])) {
            throw new MailServerError($this->where . ' did not answer within ' . $this->timeout . ' seconds');
        }
        throw new MailServerError('Connection to ' . $this->where . ' broke off while ' . $doing);
    }

    private function overTime()
    {
        return new MailServerError($this->where . ' did not finish within the ' . self::$timeLimit .
                                   ' seconds this script may take');
    }

    private function tlsOptions()
    {
        // Mail hosts behind shared web space often carry certificates for
        // another name, so checks are off unless the script asks for them.
        return array(
            'verify_peer' => $this->verify,
            'verify_peer_name' => $this->verify,
            'allow_self_signed' => !$this->verify,
            'peer_name' => $this->host,
            'SNI_enabled' => true,
        );
    }
}

// An SMTP client for one message: EHLO, STARTTLS where offered, AUTH PLAIN or
// LOGIN, envelope and data.
class SmtpClient
{
    private $socket;
    private $extensions = array();

    public function __construct($host, $port, $useTls, $timeout, $verifyCertificates, $heloName)
    {
        // Port 465 speaks TLS from the first byte; the submission ports 25 and
        // 587 upgrade with STARTTLS, which is then required when TLS is asked for.
        $implicit = $port == 465 || ($useTls && $port != 25 && $port != 587);
        $this->socket = new MailSocket($host, $port, $implicit, $timeout, $verifyCertificates);
        $this->expect($this->readReply(), '220', 'Greeting');
        $this->hello($heloName);
        if (!$this->socket->isTls() && isset($this->extensions['STARTTLS'])) {
            $this->expect($this->command('STARTTLS'), '220', 'STARTTLS');
            $this->socket->startTls();
            $this->hello($heloName);
        }
        if ($useTls && !$this->socket->isTls()) {
            throw new MailServerError('TLS was asked for, but ' . $this->socket->where() .
                                      ' does not offer STARTTLS');
        }
    }

    public function authenticate($user, $password)
    {
        if (!isset($this->extensions['AUTH'])) {
            return; // the server takes mail without a login
        }
        $mechanisms = preg_split('/\s+/', strtoupper($this->extensions['AUTH']));
        if (in_array('PLAIN', $mechanisms, true)) {
            $reply = $this->command('AUTH PLAIN ' . base64_encode("\0" . $user . "\0" . $password));
        } elseif (in_array('LOGIN', $mechanisms, true)) {
            $reply = $this->command('AUTH LOGIN');
            if ($this->code($reply) === '334') {
                $reply = $this->command(base64_encode($user));
            }
            if ($this->code($reply) === '334') {
                $reply = $this->command(base64_encode($password));
            }
        } else {
            throw new MailServerError($this->socket->where() . ' offers no login method this script knows (' .
                                      $this->extensions['AUTH'] . ')');
        }
        $this->expect($reply, '235', 'Login');
    }

    // Sends one message; returns the server's final "250 ..." line. The reply
    // to the end of the data may take $endOfDataTimeout seconds.
    public function send($from, array $recipients, $data, $endOfDataTimeout)
    {
        $mail = 'MAIL FROM:<' . $from . '>';
        if (isset($this->extensions['8BITMIME']) && preg_match('/[\x80-\xFF]/', $data)) {
            $mail .= ' BODY=8BITMIME';
        }
        $this->expect($this->command($mail), '250', 'Sender ' . $from);
        foreach ($recipients as $recipient) {
            $reply = $this->command('RCPT TO:<' . $recipient . '>');
            if ($this->code($reply) !== '250' && $this->code($reply) !== '251') {
                // Nothing is sent when one recipient is refused: the mail
                // program reports the error, and a retry reaches nobody twice.
                $this->quietly('RSET');
                $this->expect($reply, '250', 'Recipient ' . $recipient);
            }
        }
        $this->expect($this->command('DATA'), '354', 'DATA');
        $this->socket->write(self::dataOnWire($data));
        $reply = $this->readReply($endOfDataTimeout);
        $this->expect($reply, '250', 'Message');
        $lines = explode("\r\n", rtrim($reply, "\r\n"));
        // A bare "250" is a valid reply, but the program looks for "250 ":
        // without it the message would count as failed and be sent again.
        $last = end($lines);
        return strlen($last) > 4 ? $last : '250 OK';
    }

    public function quit()
    {
        $this->quietly('QUIT');
        $this->socket->close();
    }

    // CR LF line ends, dot-stuffed, ended by the "." line.
    public static function dataOnWire($data)
    {
        $data = preg_replace('/(?<!\r)\n/', "\r\n", $data);
        if (substr($data, -2) !== "\r\n") {
            $data .= "\r\n";
        }
        $data = str_replace("\r\n.", "\r\n..", $data);
        if (substr($data, 0, 1) === '.') {
            $data = '.' . $data;
        }
        return $data . ".\r\n";
    }

    private function hello($name)
    {
        $reply = $this->command('EHLO ' . $name);
        $this->extensions = array();
        if ($this->code($reply) !== '250') {
            $this->expect($this->command('HELO ' . $name), '250', 'HELO');
            return;
        }
        $lines = explode("\r\n", rtrim($reply, "\r\n"));
        array_shift($lines);
        foreach ($lines as $line) {
            $words = explode(' ', substr($line, 4), 2);
            $this->extensions[strtoupper($words[0])] = isset($words[1]) ? $words[1] : '';
        }
    }

    private function command($line)
    {
        $this->socket->write($line . "\r\n");
        return $this->readReply();
    }

    // Sends a command whose outcome does not matter any more.
    private function quietly($line)
    {
        try {
            $this->command($line);
        } catch (MailServerError $e) {
        }
    }

    // All lines of one reply ("250-..." continues, "250 ..." ends it). Real
    // replies are short; an endless one is cut off. $firstLineTimeout: seconds
    // to wait for the reply to begin, when not the usual time-out.
    private function readReply($firstLineTimeout = null)
    {
        $reply = '';
        do {
            $line = $reply === '' && $firstLineTimeout !== null ? $this->socket->readLineWithin($firstLineTimeout)
                                                                 : $this->socket->readLine();
            $reply .= rtrim($line, "\r\n") . "\r\n";
            if (strlen($reply) > 65536) {
                $this->socket->close();
                throw new MailServerError('The reply of ' . $this->socket->where() . ' does not end: ' . $reply);
            }
        } while (strlen($line) >= 4 && $line[3] === '-');
        return $reply;
    }

    private function code($reply)
    {
        return substr($reply, 0, 3);
    }

    private function expect($reply, $code, $what)
    {
        if ($this->code($reply) !== $code) {
            throw new MailServerError($what . ' refused by ' . $this->socket->where() . ': ' . $reply);
        }
    }
}

<?php
// Quillex server scripts: the POP3 client. Replies are handed back byte for
// byte as the mail server sent them, so the gateway can pass them on.
// Copyright (c) The Quillex developers. MIT licence, see LICENSE.

require_once __DIR__ . '/class.smtp.php'; // MailSocket, MailServerError

class Pop3Client
{
    private $socket;

    // Connects and reads the greeting. Port 995 (any port but 110) with TLS
    // asked for speaks TLS from the first byte; otherwise the connection is
    // upgraded with STLS when the server offers it, so the password does not
    // cross the network in clear where the server can help it, and STLS is
    // then required when TLS was asked for (a mail program that used STLS
    // locally).
    public function __construct($host, $port, $useTls, $timeout, $verifyCertificates)
    {
        $implicitTls = $useTls && $port != 110;
        $this->socket = new MailSocket($host, $port, $implicitTls, $timeout, $verifyCertificates);
        $this->status($this->socket->readLine());
        if (!$implicitTls) {
            $this->socket->write("CAPA\r\n");
            $line = $this->socket->readLine();
            if (substr($line, 0, 3) === '+OK') {
                $capabilities = $this->socket->readDotTerminated();
                if (preg_match('/^STLS\r?$/mi', $capabilities)) {
                    $this->command('STLS');
                    $this->socket->startTls();
                }
            }
        }
        if ($useTls && !$this->socket->isTls()) {
            throw new MailServerError('TLS was asked for, but ' . $this->socket->where() .
                                      ' does not offer STLS');
        }
    }

    public function login($user, $password)
    {
        $this->command('USER ' . $user);
        $this->command('PASS ' . $password);
    }

    // A single-line command; returns its "+OK" line with the line end.
    public function command($line)
    {
        $this->socket->write($line . "\r\n");
        return $this->status($this->socket->readLine());
    }

    // A multi-line command; returns the whole reply: status line, lines,
    // final ".".
    public function multiLine($line)
    {
        return $this->socket->readDotTerminated($this->command($line));
    }

    // The unique id the server gives message $number, or null when the
    // server does not say (no such message, or no UIDL support).
    public function uidOf($number)
    {
        try {
            $line = $this->command('UIDL ' . $number);
        } catch (MailServerError $e) {
            return $this->refused($e);
        }
        $words = preg_split('/\s+/', trim($line));
        return isset($words[2]) && (string)(int)$words[1] === (string)$number ? $words[2] : null;
    }

    // number => unique id of every message; null when UIDL is refused.
    public function uids()
    {
        try {
            $reply = $this->multiLine('UIDL');
        } catch (MailServerError $e) {
            return $this->refused($e);
        }
        $uids = array();
        $lines = explode("\r\n", $reply);
        array_shift($lines);
        foreach ($lines as $line) {
            $words = preg_split('/\s+/', trim($line));
            if (count($words) >= 2 && ctype_digit($words[0])) {
                $uids[(int)$words[0]] = $words[1];
            }
        }
        return $uids;
    }

    public function quit()
    {
        try {
            $this->command('QUIT');
        } catch (MailServerError $e) {
        }
        $this->socket->close();
    }

    // Closes without QUIT: the server then deletes nothing that was marked.
    public function drop()
    {
        $this->socket->close();
    }

    // null for a command the server refused; a broken connection is no
    // refusal and goes on as the error it is.
    private function refused(MailServerError $e)
    {
        if (!$this->socket->isOpen()) {
            throw $e;
        }
        return null;
    }

    private function status($line)
    {
        if (substr($line, 0, 3) !== '+OK') {
            $text = rtrim($line, "\r\n");
            if (substr($text, 0, 4) === '-ERR') {
                $reason = ltrim(substr($text, 4));
                throw new MailServerError('-ERR ' . ($reason !== '' ? $reason : 'refused by ' . $this->socket->where()));
            }
            throw new MailServerError('Unexpected answer from ' . $this->socket->where() . ': ' . $text);
        }
        return $line;
    }
}

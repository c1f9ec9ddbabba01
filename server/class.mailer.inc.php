<?php
// Quillex server scripts: sending one message, either through an SMTP server
// or through the web host's mail() function.
// Copyright (c) The Quillex developers. MIT licence, see LICENSE.

require_once __DIR__ . '/class.smtp.php';

class QuillexMailer
{
    public $timeout = 30;
    public $endOfDataTimeout = 600;
    public $verifyCertificates = false;
    public $heloName = 'localhost';

    // Returns the server's "250 ..." line; throws MailServerError.
    public function sendSmtp($host, $port, $useTls, $user, $password, $from, array $recipients, $data)
    {
        $client = new SmtpClient($host, $port, $useTls, $this->timeout, $this->verifyCertificates,
                                 $this->heloName);
        if ($user !== '') {
            $client->authenticate($user, $password);
        }
        $result = $client->send($from, $recipients, $data, $this->endOfDataTimeout);
        $client->quit();
        return $result;
    }

    // The gateway has already moved the To recipients into $recipients and
    // hidden ones into a Bcc header; mail() writes To and Subject itself, so
    // both leave the header block here.
    public function sendPhpMail($from, array $recipients, $subject, $data)
    {
        $split = strpos($data, "\r\n\r\n");
        $head = $split === false ? $data : substr($data, 0, $split);
        $body = $split === false ? '' : substr($data, $split + 4);

        // The message's own Subject header, folded lines included, is
        // what the mail program wrote; the SUBJECT field is the fallback.
        $headers = array();
        $ownSubject = null;
        $current = 'keep';
        foreach (explode("\r\n", $head) as $line) {
            if ($line === '') {
                continue;
            }
            if ($line[0] === ' ' || $line[0] === "\t") {
                if ($current === 'own-subject') {
                    $ownSubject .= "\r\n" . $line;
                } elseif ($current !== 'skip') {
                    $headers[] = $line;
                }
                continue;
            }
            $colon = strpos($line, ':');
            $name = $colon === false ? '' : strtolower(trim(substr($line, 0, $colon)));
            if ($name === 'subject' && $ownSubject === null) {
                $ownSubject = ltrim(substr($line, $colon + 1));
                $current = 'own-subject';
            } elseif ($name === 'subject' || $name === 'to') {
                $current = 'skip';
            } else {
                $current = 'keep';
                $headers[] = $line;
            }
        }
        if ($ownSubject !== null) {
            $subject = $ownSubject;
        }

        $to = count($recipients) > 0 ? implode(', ', $recipients) : 'undisclosed-recipients:;';
        // The envelope sender only when it cannot carry anything to the
        // sendmail command line but an address.
        $parameters = preg_match('/^[A-Za-z0-9._%+=\-]+@[A-Za-z0-9.\-]+$/', $from) ? '-f' . $from : '';
        quillex_last_warning(''); // forget older warnings
        $sent = $parameters !== '' ? @mail($to, $subject, $body, implode("\r\n", $headers), $parameters)
                                   : @mail($to, $subject, $body, implode("\r\n", $headers));
        if (!$sent) {
            throw new MailServerError('The mail function of the web host did not take the message: ' .
                                      quillex_last_warning('mail() failed'));
        }
        return '250 OK message handed to the mail function of the web host';
    }
}

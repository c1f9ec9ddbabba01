<?php
// A script that takes its time, for cancelling a request in flight. It
// leaves a mark when the request has arrived.
touch(__DIR__ . '/../ctl/slow-started');
sleep(20);
echo "+OK late";

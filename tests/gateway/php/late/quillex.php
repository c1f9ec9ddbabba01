<?php
// A script that answers well after the client's connect time-out, as one
// fetching a big mailbox may.
usleep(2500000);
echo "+OK late";

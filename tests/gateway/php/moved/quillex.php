<?php
header('Location: /quillex.php', true, 302);
echo 'moved';

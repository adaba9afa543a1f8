<?php
// Notes entry and exit in a shared file; waits for the release file first.
$log = $_GET['log'];
file_put_contents($log, 'enter ' . $_GET['id'] . "\n", FILE_APPEND);
for ($i = 0; $i < 3000 && !file_exists($_GET['release']); $i++) {
    usleep(10000);
}
file_put_contents($log, 'leave ' . $_GET['id'] . "\n", FILE_APPEND);
echo 'done ', $_GET['id'];

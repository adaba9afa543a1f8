<?php
register_shutdown_function(function () {
    file_put_contents($_GET['mark'], 'aborted=' . connection_aborted());
});
$block = str_repeat('x', 65536);
for ($i = 0; $i < 4096; $i++) {
    echo $block;
}

<?php
register_shutdown_function(function () {
    file_put_contents($_GET['mark'], 'shutdown ran');
});
echo "before\n";
$pointer = FFI::cast('int*', 0);
$pointer[0] = 42;
echo "survived\n";

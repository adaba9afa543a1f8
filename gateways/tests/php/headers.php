<?php
header('X-Twice: first');
header('X-Twice: second');
header('X-Gone: soon');
header_remove('X-Gone');
header('Content-Type: text/plain');
setcookie('flavour', 'mint');
echo 'ok';

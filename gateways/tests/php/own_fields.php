<?php
// Fields the server writes itself, set by the script as well.
header("Connection: keep-alive");
header("Date: Thu, 01 Jan 1970 00:00:00 GMT");
header("X-Own: 1");
echo "own";

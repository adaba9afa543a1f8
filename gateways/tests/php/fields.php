<?php
// What an application sees of its request, one "kind:name=value" per line.
foreach ($_SERVER as $name => $value) {
    echo "S:$name=$value\n";
}
foreach (getallheaders() as $name => $value) {
    echo "H:$name=$value\n";
}
echo "alias=", apache_request_headers() === getallheaders() ? "same" : "differs", "\n";
echo "cwd=", getcwd(), "\n";
// A file beside the script, by its relative name.
echo "neighbour=", file_exists('static.txt') ? "found" : "missing", "\n";
echo "input=", file_get_contents('php://input'), "\n";
// Never changes back: the server must.
chdir('/');

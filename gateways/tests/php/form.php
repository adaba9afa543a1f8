<?php
$files = [];
foreach ($_FILES as $field => $file) {
    $files[$field] = ['name' => $file['name'], 'size' => $file['size'], 'error' => $file['error'],
        'sum' => $file['error'] === 0 ? array_sum(unpack('C*', file_get_contents($file['tmp_name']))) : 0];
}
echo json_encode(['get' => $_GET, 'post' => $_POST, 'cookie' => $_COOKIE, 'files' => $files,
    'input' => file_get_contents('php://input')]);

<?php
echo json_encode(['max_execution_time' => ini_get('max_execution_time'),
    'display_errors' => ini_get('display_errors'), 'log_errors' => ini_get('log_errors'),
    'error_log' => ini_get('error_log'), 'output_buffering' => ini_get('output_buffering'),
    'zend.assertions' => ini_get('zend.assertions'), 'timezone' => ini_get('date.timezone'),
    'pcntl_fork' => function_exists('pcntl_fork'), 'pcntl_signal' => function_exists('pcntl_signal'),
    'cwd' => getcwd()], JSON_UNESCAPED_SLASHES);

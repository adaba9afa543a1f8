<?php
foreach ($_SERVER as $name => $value) {
    if (is_string($value) || is_numeric($value)) {
        echo $name, '=', $value, "\n";
    }
}

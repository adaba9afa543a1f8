<?php
foreach (array_slice(array_keys($_SERVER), 0, 26) as $name) {
    echo $name, '=', $_SERVER[$name], "\n";
}

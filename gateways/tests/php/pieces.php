<?php
// 300 lines of 1000 bytes, each its own piece of output.
for ($i = 0; $i < 300; $i++) {
    echo str_pad((string)$i, 999, "."), "\n";
}

<?php
function deeper($n) { return array_map('deeper', [$n + 1]); }
deeper(0);
echo "survived\n";

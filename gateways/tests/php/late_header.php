<?php
header('X-Early: 1');
echo 'a';
header('X-Late: 1');
echo 'b';

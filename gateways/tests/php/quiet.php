<?php
sleep(20);
echo "slept\n";

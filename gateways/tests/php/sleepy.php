<?php
echo "start\n";
flush();
sleep(20);
echo "slept\n";

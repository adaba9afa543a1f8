<?php
echo "start\n";
while (true) {
}

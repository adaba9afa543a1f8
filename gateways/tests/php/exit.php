<?php
echo "bye\n";
exit(3);
echo "after\n";

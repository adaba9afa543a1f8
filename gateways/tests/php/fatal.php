<?php
echo "before\n";
undefined_function_for_test();
echo "after\n";

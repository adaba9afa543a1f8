<?php
echo extension_loaded('ffi') && ini_get('ffi.enable') === '1' ? '1' : '0';

<?php
header('Location: /x');
exit;

<?php
echo 'hello ', $_GET['n'] ?? 'world';

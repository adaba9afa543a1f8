<?php
// Shows the request this page received; the form posts back to the page itself.
function h($text)
{
    return htmlspecialchars((string) $text, ENT_QUOTES, 'UTF-8');
}

function rows(array $values)
{
    if (!$values) {
        echo "<tr><td colspan=\"2\"><em>none</em></td></tr>\n";
        return;
    }
    foreach ($values as $name => $value) {
        if (is_array($value)) {
            $value = json_encode($value);
        }
        echo '<tr><th>', h($name), '</th><td>', h($value), "</td></tr>\n";
    }
}

$message = isset($_POST['message']) ? $_POST['message'] : '';
?>
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Request seen by PHP</title>
<link rel="stylesheet" href="/style.css">
</head>
<body>
<main>
<h1>Request seen by PHP</h1>
<table>
<tr><th>Method</th><td><?= h($_SERVER['REQUEST_METHOD'] ?? '') ?></td></tr>
<tr><th>Path</th><td><?= h($_SERVER['SCRIPT_NAME'] ?? '') ?></td></tr>
<tr><th>Query</th><td><?= h($_SERVER['QUERY_STRING'] ?? '') ?></td></tr>
<tr><th>Client</th><td><?= h($_SERVER['REMOTE_ADDR'] ?? '') ?></td></tr>
<tr><th>Server</th><td><?= h($_SERVER['SERVER_SOFTWARE'] ?? '') ?></td></tr>
<tr><th>PHP</th><td><?= h(PHP_VERSION) ?></td></tr>
</table>

<h2>Query parameters</h2>
<table>
<?php rows($_GET); ?>
</table>

<h2>Form fields</h2>
<table>
<?php rows($_POST); ?>
</table>

<form method="post" action="<?= h($_SERVER['SCRIPT_NAME'] ?? 'request.php') ?>?posted=1">
<label>Message <input type="text" name="message" value="<?= h($message) ?>"></label>
<button type="submit">Send</button>
</form>

<p><a href="/">Back to the start page</a></p>
</main>
</body>
</html>

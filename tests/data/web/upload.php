<?php
// Upload script of the tests: keeps the file part and the form fields where the test looks, and
// answers with a reply code after the byte 0xCA (1001 = stored, 500 = no file).
$dir = __DIR__;
$ok = isset($_FILES['File']) && $_FILES['File']['error'] === UPLOAD_ERR_OK
    && move_uploaded_file($_FILES['File']['tmp_name'], "$dir/received.bin");
$fields = '';
foreach ($_POST as $k => $v) $fields .= "$k=$v\n";
file_put_contents("$dir/post.txt", $fields);
echo "upload ", $ok ? "stored" : "without file", "\n", chr(0xCA), $ok ? "1001" : "500", "\n";

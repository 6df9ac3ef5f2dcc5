<?php
// A server that dies after reading the request: the connection closes before any reply byte.
posix_kill(getmypid(), 9);

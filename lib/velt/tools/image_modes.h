// velt-dump --image-decode and --image-cache: the image readers and a page's image cache.
#pragma once

// 1 when argv[1] is one of the image modes (*status gets the exit status), else 0.
int image_mode_run(int argc, char **argv, int *status);

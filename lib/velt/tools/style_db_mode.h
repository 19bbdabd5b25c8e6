// velt-dump --style-db: a page's style database.
#pragma once

// 1 when argv[1] is --style-db (*status gets the exit status), else 0.
int style_db_mode_run(int argc, char **argv, int *status);

/* A SANE client for the end-to-end tests, linked with libsane (the dll
 * loader finds the backend through SANE_CONFIG_DIR):
 *   list              one line "name|vendor|model|type" per device
 *   open NAME         "open <status>", then closes the handle
 *   open-list NAME    as open, then the list as "list"
 *   synchronize NAME  opens, prints each option as "option <n> <type> <name>|<title>|<desc>",
 *                     presses the "synchronize" button: "synchronize <status>"
 * The exit code is 0 when every call answered as a client expects. */
#include <sane/sane.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  SANE_Int version = 0;
  if (argc < 2 || sane_init(&version, NULL) != SANE_STATUS_GOOD) return 2;
  int rc = 0;
  if (strcmp(argv[1], "list") == 0) {
    const SANE_Device** devices = NULL;
    if (sane_get_devices(&devices, SANE_FALSE) != SANE_STATUS_GOOD) rc = 1;
    for (int i = 0; rc == 0 && devices[i] != NULL; ++i)
      printf("%s|%s|%s|%s\n", devices[i]->name, devices[i]->vendor, devices[i]->model, devices[i]->type);
  } else if ((strcmp(argv[1], "open") == 0 || strcmp(argv[1], "open-list") == 0) && argc > 2) {
    SANE_Handle handle = NULL;
    const SANE_Status status = sane_open(argv[2], &handle);
    printf("open %d\n", (int)status);
    fflush(stdout);
    if (status == SANE_STATUS_GOOD) sane_close(handle);
    const SANE_Device** devices = NULL;
    if (strcmp(argv[1], "open-list") == 0 && sane_get_devices(&devices, SANE_FALSE) == SANE_STATUS_GOOD)
      for (int i = 0; devices[i] != NULL; ++i)
        printf("%s|%s|%s|%s\n", devices[i]->name, devices[i]->vendor, devices[i]->model, devices[i]->type);
  } else if (strcmp(argv[1], "synchronize") == 0 && argc > 2) {
    SANE_Handle handle = NULL;
    SANE_Status status = sane_open(argv[2], &handle);
    if (status != SANE_STATUS_GOOD) {
      printf("open %d\n", (int)status);
      rc = 1;
    } else {
      SANE_Int count = 0;
      if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, NULL) != SANE_STATUS_GOOD) rc = 1;
      SANE_Int button = -1;
      for (SANE_Int i = 0; rc == 0 && i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
        if (d == NULL) {
          rc = 1;
          break;
        }
        printf("option %d %d %s|%s|%s\n", (int)i, (int)d->type, d->name ? d->name : "", d->title ? d->title : "",
               d->desc ? d->desc : "");
        if (d->type == SANE_TYPE_BUTTON && d->name && strcmp(d->name, "synchronize") == 0) button = i;
      }
      if (sane_get_option_descriptor(handle, count) != NULL) rc = 1;
      if (button >= 0) {
        SANE_Int info = -1;
        status = sane_control_option(handle, button, SANE_ACTION_SET_VALUE, NULL, &info);
        printf("synchronize %d\n", (int)status);
      }
      sane_close(handle);
    }
  } else {
    rc = 2;
  }
  sane_exit();
  return rc;
}

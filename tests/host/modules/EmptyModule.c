/* A module that only has to be loaded under a back end's name. */
int EmptyModuleMarker = 1;

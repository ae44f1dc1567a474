// Build-wide settings of the sample inventory tool.
#ifndef INVENTORY_CONFIG_H
#define INVENTORY_CONFIG_H

#define INVENTORY_VERSION_MAJOR 1
#define INVENTORY_VERSION_MINOR 4
#define INVENTORY_MAX_ITEMS 256

#ifdef __MT__
#define INVENTORY_THREADED 1
#else
#define INVENTORY_THREADED 0
#endif

#endif

/*
 * Gives the two modes of a file panel, open (0) and save (1).
 */
#ifndef _FILE_PANEL_H
#define _FILE_PANEL_H

enum file_panel_mode { B_OPEN_PANEL, B_SAVE_PANEL };

#endif

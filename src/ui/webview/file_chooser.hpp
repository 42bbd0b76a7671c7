// The chooser a page's file field opens (a backup to restore, an attachment): the program's own,
// in Persian, offering the backups folder beside the usual places, with the field's filters and
// its choice of one file or several. Where another site may have asked, the title names it and
// the backups folder is neither offered nor opened.
#pragma once

namespace tarno_vesk {

struct Page;

void attach_file_chooser(Page& page);

}  // namespace tarno_vesk

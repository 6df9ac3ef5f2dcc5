// link_notice: what tavocli says when the dongle goes away and comes back.
#ifndef TAVOCLI_LINK_NOTICE_H
#define TAVOCLI_LINK_NOTICE_H

namespace cli {

// Routes the library's link-state changes ("dongle lost", "dongle back", ...) to stderr as
// tavocli's own lines, so that they never tear a progress bar.
void install_link_notice();

}  // namespace cli

#endif

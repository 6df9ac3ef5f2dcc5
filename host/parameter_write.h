// parameter_write: the record's side of sending edited parameters: what the parameter workflow
// does before BK_PARAM_WRITE is posted and after it succeeded, so that every front end sends the
// same blocks under the same stamp.
//
// Threads: reads and writes the record vp_dinfo; call while the engine runs no command.
#ifndef HOST_PARAMETER_WRITE_H
#define HOST_PARAMETER_WRITE_H

namespace host {

enum class Destination { Logger, Server };

enum class Commit {
    Unmodified,  // nothing to send: the record's fields are what its image holds
    Committed,   // the image holds the new parameters, their blocks are marked for the write
};

// Measures the change and commits it: a new parameter stamp, and the change flag of the
// destination, unless dyn.extra_flag alone changed. For a logger, the modem blocks that the
// identification did not read are first given their encoded form, so that they count as no change.
Commit commit_parameters(Destination to);

// After a successful write no block is pending any more: each dirty one was delivered, or is a
// modem block of a logger without modem that the write leaves to the logger.
void forget_delivered_blocks();

}  // namespace host

#endif

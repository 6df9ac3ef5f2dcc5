// Keeps the host library non-empty until its first module lands; delete it then.
namespace host {
int placeholder_ = 0;
}

// Fixture of the include check: a file on the list of those that still ask
// the process's interaction, which asks it no more.
namespace kelbrin {
void Run(TUserInteraction &asker);
} // namespace kelbrin

// The component selection of TVolumeShadowCopy (VssUtils.h): which writer
// components go into the backup, and the check of the included list.

#include "copyengine/VssConsts.h"
#include "copyengine/VssUtils.h"
#include "foundation/ExtSysUtils.h"
#include "platform/TextCompare.h"

#include <algorithm>

namespace kelbrin {

namespace {

// Compares whole entries without regard to case: an entry "sql" matches a name "SQL" but not
// "SQLServer".
bool ListHolds(const QStringList &list, const QString &text) {
  return list.contains(text, Qt::CaseInsensitive);
}

// The three names a list entry may use for a writer.
QStringList WriterNames(const TVssWriter &writer) {
  return {writer.WriterName, writer.WriterId, writer.InstanceId};
}

// One equal name is enough, so a list may mix writer names, writer ids and instance ids.
bool WriterMatches(const TVssWriter &writer, const QString &entry) {
  for (const QString &name : WriterNames(writer))
    if (SameText(name, entry))
      return true;
  return false;
}

// An entry names a component as writer, colon, full path. With the writer name "W" and the
// FullPath "\Data" the entry "W:\Data" matches, and so does the same path behind the writer id or
// the instance id.
bool ComponentMatches(const TVssWriter &writer, const TVssComponent &component,
                      const QString &entry) {
  for (const QString &name : WriterNames(writer))
    if (SameText(name + QLatin1Char(':') + component.FullPath, entry))
      return true;
  return false;
}

bool ComponentListed(const QStringList &list, const TVssWriter &writer,
                     const TVssComponent &component) {
  for (const QString &entry : list)
    if (ComponentMatches(writer, component, entry))
      return true;
  return false;
}

QString Fmt(const char *format, std::initializer_list<TFormatArg> args) {
  return SafeFormat(QString::fromUtf8(format), args);
}

} // namespace

// Runs the passes in a fixed order, because the later ones read the exclusion flags set by the
// earlier ones. Exclusions come from the list and from the volumes, move up to ancestors, then to
// whole writers, and what remains is marked for inclusion. Either list may be null.
void TVolumeShadowCopy::SelectComponentsForBackup(
    const QStringList &ShadowSourceVolumes, const QStringList *ExcludedWriterAndComponentList,
    const QStringList *IncludedWriterAndComponentList) {
  DiscoverDirectlyExcludedComponents(ExcludedWriterAndComponentList);
  DiscoverComponentsOutsideShadowSet(ShadowSourceVolumes);
  // Has to come after both passes that exclude single components, otherwise the ancestor of a
  // component excluded later would stay in.
  DiscoverAllExcludedComponents();
  DiscoverExcludedWriters();
  DiscoverExplicitlyIncludedComponents();
  WriteLineToLog(QStringLiteral("Verifying explicitly specified writers/components ..."));
  // The included list selects nothing; it states what must be in the backup, and an entry that is
  // not ends in an exception. Without a list the selection stands unchecked.
  if (IncludedWriterAndComponentList)
    for (const QString &entry : *IncludedWriterAndComponentList) {
      // A colon marks a component entry ("writer:path"); an entry without one is taken as a
      // writer's name or id.
      if (entry.contains(QLatin1Char(':')))
        VerifyIncludedComponent(entry);
      else
        VerifyIncludedWriter(entry);
    }
  // Comes last, so that a failed check throws before a component has been handed to the service.
  SelectExplicitelyIncludedComponents();
}

// Sets the flags that come straight from the list. A null list excludes nothing by name, but a
// writer left without a usable component is still dropped.
void TVolumeShadowCopy::DiscoverDirectlyExcludedComponents(const QStringList *excludedList) {
  ShowStep(vssDirectlyExcluded);
  for (const auto &writer : FWriterList) {
    if (excludedList && (ListHolds(*excludedList, writer->WriterName) ||
                         ListHolds(*excludedList, writer->WriterId) ||
                         ListHolds(*excludedList, writer->InstanceId))) {
      // The components keep their own flags; the later passes skip them through the writer's flag.
      writer->IsExcluded = true;
      continue;
    }
    bool anyIncluded = false;
    for (const auto &component : writer->Components) {
      if (excludedList && ComponentListed(*excludedList, *writer, *component)) {
        component->IsExcluded = true;
        WriteLineToLog(
            Fmt("- Component \"%s\" from writer \"%s\" is explicitly excluded from backup",
                {component->FullPath, writer->WriterName}));
      }
      // Looks at the flag and not at the list, so a component excluded before this pass counts as
      // excluded too.
      anyIncluded = anyIncluded || !component->IsExcluded;
    }
    // Also true for a writer that has no components at all, as the loop then never ran.
    if (!anyIncluded) {
      writer->IsExcluded = true;
      WriteLineToLog(
          Fmt("- Excluding writer \"%s\" since it has no selected components for restore.",
              {writer->WriterName}));
    }
  }
}

// A component can be backed up only when the volumes it touches are in the set, so one missing
// volume excludes it. Volumes are compared as text with the source list, therefore both sides need
// the same form of name.
void TVolumeShadowCopy::DiscoverComponentsOutsideShadowSet(const QStringList &shadowSourceVolumes) {
  ShowStep(vssOutsideShadowSet);
  for (const auto &writer : FWriterList) {
    WriteLineToLog(Fmt(" * Writer: \"%s\":", {writer->WriterName}));
    if (writer->IsExcluded) {
      WriteLineToLog(QStringLiteral("  - Excluded"));
      continue;
    }
    for (const auto &component : writer->Components) {
      WriteLineToLog(Fmt("  * Component: \"%s\":", {component->FullPath}));
      if (component->IsExcluded) {
        WriteLineToLog(QStringLiteral("  - Excluded"));
        continue;
      }
      for (const QString &affected : component->AffectedVolumes) {
        QString volume = affected;
        QString clusterVolume;
        // A path on a cluster shared volume is compared under its volume name; when that name
        // cannot be found, the original text is used.
        if (ClusterIsPathOnSharedVolume(volume) &&
            ClusterGetVolumeNameForVolumeMountPoint(volume, clusterVolume))
          volume = clusterVolume;
        if (ListHolds(shadowSourceVolumes, volume))
          continue;
        QString display;
        // The display name serves the log line only; the component is excluded with or without it.
        if (GetVolumeDisplayName(volume, display))
          WriteLineToLog(Fmt("    Component \"%s\" from writer \"%s\" is excluded from backup (it "
                             "requires \"%s\" in the shadow set)",
                             {component->FullPath, writer->WriterName, display}));
        else
          WriteLineToLog(Fmt("    Component \"%s\" from writer \"%s\" is excluded from backup",
                             {component->FullPath, writer->WriterName}));
        component->IsExcluded = true;
        // One missing volume settles it; going on could log the component again.
        break;
      }
    }
  }
}

// Carries exclusion upwards. If "\A\B" is excluded, its ancestor "\A" has to go as well, since
// including "\A" would bring its descendants along. A sibling "\A\C" is not touched and can still
// be included by itself.
void TVolumeShadowCopy::DiscoverAllExcludedComponents() {
  ShowStep(vssAllExcluded);
  for (const auto &writer : FWriterList) {
    if (writer->IsExcluded)
      continue;
    for (const auto &component : writer->Components)
      for (const auto &descendent : writer->Components)
        if (descendent->IsExcluded && component->IsAncestorOf(*descendent)) {
          WriteLineToLog(Fmt("- Component \"%s\" from writer \"%s\" is excluded from backup (it "
                             "has an excluded descendent: %s)",
                             {component->FullPath, writer->WriterName, descendent->CompName}));
          component->IsExcluded = true;
          break;
        }
  }
}

void TVolumeShadowCopy::DiscoverExcludedWriters() {
  ShowStep(vssExcludedWriters);
  for (const auto &writer : FWriterList) {
    if (writer->IsExcluded)
      continue;
    const QString firstLine =
        Fmt("- The writer \"%s\" is now entirely excluded from the backup:", {writer->WriterName});
    const bool anyIncludable =
        std::any_of(writer->Components.cbegin(), writer->Components.cend(),
                    [](const auto &c) { return c->CanBeExplicitlyIncluded(); });
    if (!anyIncludable) {
      writer->IsExcluded = true;
      WriteLineToLog(firstLine);
      WriteLineToLog(QStringLiteral("  (it does not contain any components that can be "
                                    "potentially included in the backup)"));
      continue;
    }
    // A top-level component that is not selectable belongs to the backup of its writer without
    // choice, so losing one makes the rest of the writer incomplete.
    for (const auto &component : writer->Components)
      if (component->IsTopLevel && !component->IsSelectable && component->IsExcluded) {
        writer->IsExcluded = true;
        WriteLineToLog(firstLine);
        WriteLineToLog(Fmt("  (the top-level non-selectable component \"%s\" is an excluded "
                           "component)",
                           {component->FullPath}));
        break;
      }
  }
}

// Marks the topmost includable components only. With "\A" and its descendant "\A\B" both
// includable, "\A" is marked and "\A\B" is covered by it, so it needs no entry of its own.
void TVolumeShadowCopy::DiscoverExplicitlyIncludedComponents() {
  ShowStep(vssExplicitlyIncluded);
  for (const auto &writer : FWriterList) {
    if (writer->IsExcluded)
      continue;
    for (const auto &component : writer->Components) {
      if (!component->CanBeExplicitlyIncluded())
        continue;
      const bool includedByAncestor = std::any_of(
          writer->Components.cbegin(), writer->Components.cend(), [&](const auto &ancestor) {
            return ancestor != component && ancestor->CanBeExplicitlyIncluded() &&
                   ancestor->IsAncestorOf(*component);
          });
      if (!includedByAncestor)
        component->IsExplicitlyIncluded = true;
    }
  }
}

// Succeeds on the first match that is in the backup by itself, through a marked ancestor, or
// because FDuringRestore is set. Excluded writers and components are skipped, so an entry naming
// one ends with the "not found" message.
void TVolumeShadowCopy::VerifyIncludedComponent(const QString &entry) {
  WriteLineToLog(Fmt("- Verifing component \"%s\" ...", {entry}));
  for (const auto &writer : FWriterList) {
    if (writer->IsExcluded)
      continue;
    for (const auto &component : writer->Components) {
      if (component->IsExcluded || !ComponentMatches(*writer, *component, entry))
        continue;
      const bool included =
          FDuringRestore || component->IsExplicitlyIncluded ||
          std::any_of(writer->Components.cbegin(), writer->Components.cend(),
                      [&](const auto &ancestor) {
                        return ancestor->IsExplicitlyIncluded && ancestor->IsAncestorOf(*component);
                      });
      if (included) {
        WriteLineToLog(Fmt(" - The component \"%s\" is selected", {entry}));
        return;
      }
      WriteLineToLog(Fmt("ERROR : The component \"%s\" was not included in the backup! Aborting "
                         "backup ...",
                         {entry}));
      WriteLineToLog(QStringLiteral("- Please reveiw the component/subcomponent definitions"));
      WriteLineToLog(QStringLiteral("- Also, please verify list of volumes to be shadow copied."));
      throw EOleSysError(QString(), E_INVALIDARG);
    }
  }
  WriteLineToLog(Fmt("ERROR : The component \"%s\" was not found in the writer components list! "
                     "Aborting backup ...",
                     {entry}));
  WriteLineToLog(QStringLiteral("- Please check the syntax of the component name."));
  throw EOleSysError(QString(), E_INVALIDARG);
}

// Stricter than the component check: one excluded component makes the writer fail. An excluded
// writer is reported here and not passed over, and the first writer that matches decides.
void TVolumeShadowCopy::VerifyIncludedWriter(const QString &entry) {
  WriteLineToLog(
      Fmt("- Verifing that all components of writer \"%s\" are included in backup ...", {entry}));
  for (const auto &writer : FWriterList) {
    if (!WriterMatches(*writer, entry))
      continue;
    if (writer->IsExcluded) {
      WriteLineToLog(Fmt("ERROR : The writer \"%s\" was not included in the backup! Aborting "
                         "backup ...",
                         {entry}));
      WriteLineToLog(QStringLiteral("- Please review the component/subcomponent definitions"));
      WriteLineToLog(QStringLiteral("- Also, please verify list of volumes to be shadow copied."));
      throw EOleSysError(QString(), E_INVALIDARG);
    }
    for (const auto &component : writer->Components)
      if (component->IsExcluded) {
        WriteLineToLog(Fmt("ERROR : The writer \"%s\" has components not included in the "
                           "backup! Aborting backup ...",
                           {entry}));
        WriteLineToLog(
            Fmt("- The component \"%s\" was not included in the backup.", {component->FullPath}));
        WriteLineToLog(QStringLiteral("- Please reveiw the component/subcomponent definitions"));
        WriteLineToLog(
            QStringLiteral("- Also, please verify list of volumes to be shadow copied."));
        throw EOleSysError(QString(), E_INVALIDARG);
      }
    WriteLineToLog(Fmt("  - All components from writer \"%s\" are selected", {entry}));
    return;
  }
  WriteLineToLog(
      Fmt("\"ERROR : The writer \\\"%s\\\" was not found! Aborting backup ...", {entry}));
  WriteLineToLog(QStringLiteral("- Please check the syntax of the writer name/id."));
  throw EOleSysError(QString(), E_INVALIDARG);
}

// Hands just the marked components to the service; their descendants follow through them. The two
// ids are held as text and turned back into GUIDs for the call, instance id first.
void TVolumeShadowCopy::SelectExplicitelyIncludedComponents() {
  const char *label =
      "TVolumeShadowCopy.SelectExplicitelyIncludedComponents:VssBackupComponents.AddComponent";
  ShowStep(vssSelectIncluded);
  for (const auto &writer : FWriterList) {
    if (writer->IsExcluded)
      continue;
    WriteLineToLog(Fmt(" * Writer \"%s\":", {writer->WriterName}));
    for (const auto &component : writer->Components) {
      if (!component->IsExplicitlyIncluded)
        continue;
      WriteLineToLog(Fmt("  - Add component %s", {component->FullPath}));
      Check(Components(label).AddComponent(StringToGuid(writer->InstanceId),
                                           StringToGuid(writer->WriterId), component->CompType,
                                           component->LogicalPath, component->CompName),
            label);
    }
  }
}

} // namespace kelbrin

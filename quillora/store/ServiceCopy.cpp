// The service's copy of the open production taken on this computer: it becomes the committed
// copy, and what this computer changed since its own committed copy is made again on it.
#include "store/ServiceCopy.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/BasicApplication.h"
#include "store/ServiceEndpoints.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;

namespace {

// The merge. An item is known by its text: a scene by its description, a character by its name,
// a person by their name, a role by its person and character; a rename is the old item removed
// and the new one added, a repeated scene counts once, at its first place. An item is in the
// merge when both sides keep it or either side adds it: one removed on either side is gone, one
// added on both stands once. So a rename on one side and a removal on the other leaves the new
// name, and renames to two names leave both. Scenes: the scenes both sides kept stand in this
// computer's order when it moved any of them, else in the service's; a scene added on a side
// stands after the nearest kept scene before it there (first when none), this computer's
// additions after a scene before the service's, each side's in its own order. Characters,
// persons and roles stand sorted. A name, writer, book, address, crew flag or role kind is this
// computer's where it changed it, else the service's; a character has one principal at most:
// the first by name of those this computer chose, else the first by name.

using Names = std::set<String>;

template <typename List> Names NamesOf(List const& list)
{
    Names names;
    for (size_t i = 0; i < list.Size(); ++i)
        names.insert(list[i]);
    return names;
}

template <typename V> Names NamesOf(ZEP::Map<V, String> const& map)
{
    Names names;
    for (size_t i = 0; i < map.Size(); ++i)
        names.insert(map.KeyAt(i));
    return names;
}

// Whether the merge holds the item: kept on both sides, or added on either.
bool Merged(String const& item, Names const& base, Names const& local, Names const& service)
{
    bool const inLocal = local.count(item) > 0, inService = service.count(item) > 0;
    return base.count(item) ? inLocal && inService : inLocal || inService;
}

// The scenes of one side, each once, at its first place.
std::vector<String> Distinct(ZEP::OrderedVArray<String> const& scenes)
{
    std::vector<String> distinct;
    Names seen;
    for (size_t i = 0; i < scenes.Size(); ++i)
        if (seen.insert(scenes[i]).second)
            distinct.push_back(scenes[i]);
    return distinct;
}

ZEP::OrderedVArray<String> MergeScenes(ZEP::OrderedVArray<String> const& baseScenes,
                                       ZEP::OrderedVArray<String> const& localScenes,
                                       ZEP::OrderedVArray<String> const& serviceScenes)
{
    std::vector<String> const base = Distinct(baseScenes), local = Distinct(localScenes),
                              service = Distinct(serviceScenes);
    Names const inBase(base.begin(), base.end()), inLocal(local.begin(), local.end()),
        inService(service.begin(), service.end());
    auto kept = [&](String const& scene) {
        return inBase.count(scene) && inLocal.count(scene) && inService.count(scene);
    };
    auto keptOf = [&](std::vector<String> const& side) {
        std::vector<String> order;
        std::copy_if(side.begin(), side.end(), std::back_inserter(order), kept);
        return order;
    };
    std::vector<String> const order = keptOf(local) != keptOf(base) ? keptOf(local) : keptOf(service);
    // The additions of each side: those before any kept scene, and those after each kept scene.
    std::vector<String> first[2];
    std::map<String, std::vector<String>> after[2];
    std::vector<String> const* const sides[2] = {&local, &service};
    for (int s = 0; s < 2; ++s) {
        std::vector<String>* into = &first[s];
        for (String const& scene : *sides[s]) {
            if (kept(scene))
                into = &after[s][scene];
            else if (!inBase.count(scene) && (s == 0 || !inLocal.count(scene)))
                into->push_back(scene);
        }
    }
    ZEP::OrderedVArray<String> merged;
    auto add = [&](std::vector<String> const& scenes) {
        for (String const& scene : scenes)
            merged.Add(scene);
    };
    add(first[0]);
    add(first[1]);
    for (String const& scene : order) {
        merged.Add(scene);
        add(after[0][scene]);
        add(after[1][scene]);
    }
    return merged;
}

// The role's flags as one of "", "a", "u", "p", "up" (none for no role).
String RoleOf(PersonnelEntry const& person, String const& character)
{
    int const at = person.Roles.Find(character);
    if (at < 0)
        return String();
    ActingRole const& role = person.Roles.ValueAt(static_cast<size_t>(at));
    return String(role.Understudy ? u"u" : u"") + (role.Principal ? u"p" : role.Understudy ? u"" : u"a");
}

// The person's changes from before (a newcomer's from nobody) made on the merged entry; the
// characters whose principal this computer chose gain the person's name.
void ApplyPersonChanges(PersonnelEntry const& local, PersonnelEntry const& before, PersonnelEntry& merged,
                        std::map<String, std::vector<String>>& chosen)
{
    if (local.Email.AsLower() != before.Email.AsLower())
        merged.Email = local.Email;
    for (auto const& crew : PersonnelEntry::kCrewFlags)
        if (local.*crew.flag != before.*crew.flag)
            merged.*crew.flag = local.*crew.flag;
    Names roles = NamesOf(local.Roles);
    Names const earlier = NamesOf(before.Roles);
    roles.insert(earlier.begin(), earlier.end());
    for (String const& character : roles) {
        String const kind = RoleOf(local, character);
        if (kind == RoleOf(before, character))
            continue;
        if (kind.IsEmpty()) {
            merged.RemoveActingRole(character);
            continue;
        }
        ActingRole const& role = local.Roles[character];
        merged.SetActingRole(character, role.Principal, role.Understudy);
        if (role.Principal)
            chosen[character].push_back(local.Name);
    }
}

// Only roles of the merged characters, and one principal at most for each.
void KeepOnePrincipal(ProductionRecord& merged, std::map<String, std::vector<String>> const& chosen)
{
    Names const characters = NamesOf(merged.Characters);
    std::map<String, String> principal;
    for (auto const& [character, names] : chosen)
        principal[character] = names.front();
    for (size_t p = 0; p < merged.Personnel.Size(); ++p) {
        PersonnelEntry& person = merged.Personnel.ValueAt(p);
        for (size_t r = person.Roles.Size(); r-- > 0;) {
            ActingRole& role = person.Roles.ValueAt(r);
            if (!characters.count(role.Character)) {
                person.Roles.RemoveAt(r);
                continue;
            }
            if (!role.Principal)
                continue;
            auto const first = principal.emplace(role.Character, person.Name).first;
            role.Principal = first->second == person.Name;
        }
    }
}

} // namespace

ServiceCopy::ServiceCopy(OpenProductionView const& open, ProductionList& productions,
                         DamagedFiles const& damagedFiles, SettingsWriter& settings)
    : OpenProductionView(open)
    , productions(productions)
    , damagedFiles(damagedFiles)
    , settings(settings)
{
}

ProductionRecord ServiceCopy::MergeChanges(ProductionRecord const& base, ProductionRecord const& local,
                                           ProductionRecord const& service)
{
    ProductionRecord merged = service;
    if (local.Name != base.Name)
        merged.Name = local.Name;
    if (local.Writer != base.Writer)
        merged.Writer = local.Writer;
    if (local.Book != base.Book)
        merged.Book = local.Book;

    Names const baseCharacters = NamesOf(base.Characters), localCharacters = NamesOf(local.Characters),
                serviceCharacters = NamesOf(service.Characters);
    merged.Characters.DestroyAll();
    for (auto const* side : {&localCharacters, &serviceCharacters})
        for (String const& character : *side)
            if (Merged(character, baseCharacters, localCharacters, serviceCharacters) &&
                merged.Characters.Find(character) < 0)
                merged.Characters.AddWithSort(character);

    Names const basePersons = NamesOf(base.Personnel), localPersons = NamesOf(local.Personnel),
                servicePersons = NamesOf(service.Personnel);
    for (size_t i = merged.Personnel.Size(); i-- > 0;)
        if (!Merged(merged.Personnel.KeyAt(i), basePersons, localPersons, servicePersons))
            merged.Personnel.RemoveAt(i);
    PersonnelEntry const nobody;
    std::map<String, std::vector<String>> chosen;
    for (size_t i = 0; i < local.Personnel.Size(); ++i) {
        PersonnelEntry const& person = local.Personnel.ValueAt(i);
        if (!Merged(person.Name, basePersons, localPersons, servicePersons))
            continue;
        int at = merged.Personnel.Find(person.Name);
        if (at < 0) {
            merged.AddPerson(person.Name, String());
            at = merged.Personnel.Find(person.Name);
        }
        int const before = base.Personnel.Find(person.Name);
        ApplyPersonChanges(person, before < 0 ? nobody : base.Personnel.ValueAt(static_cast<size_t>(before)),
                           merged.Personnel.ValueAt(static_cast<size_t>(at)), chosen);
    }
    KeepOnePrincipal(merged, chosen);
    merged.Scenes = MergeScenes(base.Scenes, local.Scenes, service.Scenes);
    return merged;
}

ErrorInfo* ServiceCopy::PlaceTakenCopy(ProductionRecord const& merged, ProductionRecord const& service)
{
    if (ErrorInfo* error = WriteProductionFile(service, committedXmlPath))
        return error;
    if (ErrorInfo* error = WriteProductionFile(merged, productionXmlPath))
        return error;
    for (size_t i = 0; i < productions.entries.Size(); ++i) {
        ProductionEntry const entry = productions.entries[i];
        if (entry.originalName != merged.OriginalName || entry.name == merged.Name ||
            (!entry.code.IsEmpty() && entry.code.AsUpper() != merged.ProductionCode.AsUpper()))
            continue;
        // Renamed: the entry goes last, as a rename made here puts it.
        productions.entries.Remove(i);
        productions.entries.Add({merged.Name, entry.originalName, entry.code});
        settings.WriteProfile(u"Production", merged.Name);
        if (ErrorInfo* error = productions.Write(productions.entries))
            return error;
        break;
    }
    std::error_code removed;
    std::filesystem::remove(std::filesystem::path(ZEP::ToStdUTF8(TakenCopyPath())), removed);
    return removed ? ZEP::MakeError(String(u"The file cannot be removed:"), TakenCopyPath()) : nullptr;
}

ErrorInfo* ServiceCopy::FinishTakenCopy()
{
    String const path = TakenCopyPath();
    if (!PathExists(path))
        return nullptr;
    ZEP::XML taken;
    ProductionRecord merged, service;
    ErrorInfo* unread = taken.ReadFile(path);
    if (!unread)
        unread = ReadProductionRecord(taken, merged, 0);
    if (!unread)
        unread = ReadProductionRecord(taken, service, 1);
    if (unread) {
        damagedFiles.SetAsideDamaged(
            path, unread,
            ZEP::NATIVE(u"The production is opened as it was before the service's copy was taken."));
        return nullptr;
    }
    return PlaceTakenCopy(merged, service);
}

ErrorInfo* ServiceCopy::TakeServiceCopy(bool always, CopyTaken& taken)
{
    taken = CopyTaken::no;
    if (!production || production->ProductionCode.IsEmpty())
        return ZEP::MakeError(String(u"No committed production is open"));
    ProductionRecord& local = *production;
    ZEP::SoapHandle request = MakeServiceRequest(endpoint::kGetProduction,
                                                 {{u"Rg", userEmail},
                                                  {u"DeviceID", deviceCode},
                                                  {u"OriginalName", local.OriginalName},
                                                  {u"ProductionCode", local.ProductionCode}});
    if (ErrorInfo* error = SendServiceRequest(app, request)) {
        String const text = FailedRequestText(request, *error, NoAnswerText(app));
        ZEP::LogAndResetError(error);
        return ZEP::MakeError(text);
    }
    ProductionRecord service;
    if (ErrorInfo* error = ReadProductionRecord(*request.GetItem(), service))
        return error;
    if (!always && BaseVersion(local) == BaseVersion(service))
        return nullptr;
    return TakeCopy(service, taken);
}

ErrorInfo* ServiceCopy::TakeCopy(ProductionRecord const& service, CopyTaken& taken)
{
    taken = CopyTaken::no;
    if (!production)
        return ZEP::MakeError(String(u"No production is open"));
    ProductionRecord& local = *production;

    // Without the committed copy, nothing tells this computer's changes from the commits made
    // elsewhere: its production file is kept beside the service's copy instead.
    ProductionRecord base;
    ZEP::XML committed;
    ErrorInfo* unread = committed.ReadFile(committedXmlPath);
    if (!unread)
        unread = ReadProductionRecord(committed, base);
    bool const keep = unread != nullptr;
    if (keep) {
        ZEP::LogAndResetError(unread);
        if (ErrorInfo* error = ZEP::ReplaceFile(KeptCopyPath(), ReadFileBytes(productionXmlPath)))
            return error;
        base = local;
    }

    ProductionRecord const merged = MergeChanges(base, local, service);
    ZEP::XML both(u"QuilloraTakenCopy");
    WriteProductionRecord(merged, both);
    WriteProductionRecord(service, both);
    if (ErrorInfo* error = both.Write(TakenCopyPath()))
        return error;
    local = merged;
    taken = keep ? CopyTaken::keptAside : CopyTaken::merged;
    return PlaceTakenCopy(merged, service);
}

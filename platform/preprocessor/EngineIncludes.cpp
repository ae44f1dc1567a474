// #include: the search, include guards and #pragma once, and the file stack.
#include "Engine.h"

#include "HexDigits.h"

namespace stage::pp {

namespace {

// Deeper nesting is taken for an include loop.
constexpr size_t MaxIncludeDepth = 200;

// A drive prefix is enough: "C:x.h" is taken as it stands and skips the folder search.
bool IsAbsolute(std::string_view Name) {
    return (!Name.empty() && (Name[0] == '\\' || Name[0] == '/')) ||
           (Name.size() > 1 && Name[1] == ':');
}

// "inc/a.h" gives "inc"; a name with no slash gives an empty directory, which Join leaves without
// a separator.
std::string_view DirectoryOf(std::string_view Name) {
    const size_t slash = Name.find_last_of("\\/");
    return slash == std::string_view::npos ? std::string_view() : Name.substr(0, slash);
}

std::string Join(std::string_view Dir, std::string_view Name) {
    std::string path(Dir);
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    path += Name;
    return path;
}

} // namespace

void Engine::DoInclude(DirectiveKind Kind, int Line) {
    File& f = *FFiles.back();
    std::string name;
    bool angled = false;
    Token header;
    if (f.Lex.LexHeaderName(header)) {
        f.Lex.SkipLine();
        angled = header.Text.front() == '<';
        name = header.Text.substr(1, header.Text.size() - 2);
    } else {
        // #include MACRO: the expansion must give "name" or <name>.
        ReadLine();
        FExpanded.clear();
        FExpander.ExpandLine(FLine, false, FExpanded);
        // The front test turns down literals that start with an encoding prefix, such as L"a.h".
        if (!FExpanded.empty() && FExpanded[0].Is(Tok::StringLit) &&
            FExpanded[0].Text.front() == '"') {
            name = FExpanded[0].Text.substr(1, FExpanded[0].Text.size() - 2);
        } else if (!FExpanded.empty() && FExpanded[0].Is(Tok::Less)) {
            angled = true;
            size_t i = 1;
            for (; i < FExpanded.size() && !FExpanded[i].Is(Tok::Greater); ++i) {
                // Spaces between tokens belong to the name, but the one right after '<' does not:
                // "< a b >" gives "a b".
                if (i > 1 && (FExpanded[i].Flags & LeadingSpace))
                    name += ' ';
                name += FExpanded[i].Text;
            }
            // Without a closing '>' the name is emptied, so the check below reports it just as it
            // does "" or <>.
            if (i == FExpanded.size())
                name.clear();
        }
    }
    if (name.empty()) {
        Report(DiagId::BadIncludeName, NameOf(Kind), Line);
        return;
    }
    Include(name, angled, Kind == DirectiveKind::IncludeNext, Line);
}

// "name" is looked for beside the including file first, then in the include
// folders in order; <name> only in those; #include_next goes on after the
// folder the including file came from.
void Engine::Candidates(std::string_view Name, bool Angled, bool Next,
                        std::vector<Candidate>& Out) {
    // An index of -1 marks a candidate that came from no include folder. #include_next adds 1 to
    // it, so from such a file the search starts at folder 0, and from a file found in folder 2 it
    // starts at folder 3.
    Out.clear();
    if (IsAbsolute(Name)) {
        Out.push_back(Candidate{std::string(Name), -1});
        return;
    }
    const File& f = *FFiles.back();
    size_t first = 0;
    if (Next)
        first = static_cast<size_t>(f.SearchIndex + 1);
    else if (!Angled)
        Out.push_back(Candidate{Join(DirectoryOf(f.Name), Name), -1});
    for (size_t i = first; i < FOptions.IncludeDirs.size(); ++i)
        Out.push_back(Candidate{Join(FOptions.IncludeDirs[i], Name), static_cast<int>(i)});
}

void Engine::Include(std::string_view Name, bool Angled, bool Next, int Line) {
    if (FFiles.size() >= MaxIncludeDepth) {
        Report(DiagId::IncludeTooDeep, {}, Line);
        return;
    }
    std::vector<Candidate> candidates;
    Candidates(Name, Angled, Next, candidates);
    // This must be set before EnterFile pushes the new file, after which back() is no longer the
    // includer.
    FFiles.back()->IncludeLine = Presumed(Line);
    for (Candidate& c : candidates) {
        // Tested in search order, before reading: a skippable candidate ends the search without a
        // report, and later folders are not tried.
        if (IsSkippable(c.Name))
            return;
        auto text = std::make_unique<std::string>();
        if (FHost.ReadFile(c.Name, *text)) {
            EnterFile(c.Name, std::move(text), c.SearchIndex);
            return;
        }
    }
    Report(DiagId::IncludeNotFound, Name, Line);
}

// Uses the same candidates as Include, but enters and records nothing; a file already read counts
// as found without asking the host again.
bool Engine::HasInclude(std::string_view Name, bool Angled, bool Next) {
    std::vector<Candidate> candidates;
    Candidates(Name, Angled, Next, candidates);
    std::string ignored;
    for (const Candidate& c : candidates) {
        if (FReadSet.count(c.Name) || FHost.ReadFile(c.Name, ignored))
            return true;
    }
    return false;
}

// A file that #pragma once marked, or whose include guard is defined, would
// give nothing: it is not read again.
bool Engine::IsSkippable(const std::string& Name) const {
    if (FOnce.count(Name))
        return true;
    const auto guard = FGuards.find(Name);
    // The guard macro's present state decides, so after an #undef of it the file is read again.
    return guard != FGuards.end() && guard->second->Definition;
}

void Engine::EnterFile(const std::string& Name, std::unique_ptr<std::string> Contents,
                       int SearchIndex) {
    auto file = std::make_unique<File>(Name, std::move(Contents), FIds, FArena, FOptions.CPlusPlus);
    // Marks where this file's conditionals begin. If the includer has 3 open, the base is 3, and
    // LeaveFile reports and drops entries from index 3 on.
    file->CondBase = FConds.size();
    file->SearchIndex = SearchIndex;
    RecordRead(Name);
    FFiles.push_back(std::move(file));
}

void Engine::LeaveFile() {
    File& f = *FFiles.back();
    for (size_t i = f.CondBase; i < FConds.size(); ++i)
        ReportAt(DiagId::UnterminatedConditional, NameOf(FConds[i].Kind), FConds[i].Line);
    FConds.resize(f.CondBase);
    if (const int line = f.Lex.UnterminatedCommentLine())
        Report(DiagId::UnterminatedComment, {}, line);
    for (const Lexer::IllegalCharacter& bad : f.Lex.IllegalCharacters())
        Report(DiagId::IllegalCharacter, util::HexDigits(bad.Code), bad.Line);
    if (f.GuardState == Guard::After)
        FGuards[f.Name] = f.GuardMacro;
    // Moving the pointer keeps the string at its address, so views into the text stay valid once
    // the File is destroyed below.
    if (f.Pinned)
        FKeptTexts.push_back(std::move(f.Contents));
    FFiles.pop_back();
}

void Engine::RecordRead(const std::string& Name) {
    // The set filters out repeats, so FFilesRead lists names once, in the order they were first
    // entered.
    if (FReadSet.insert(Name).second)
        FFilesRead.push_back(Name);
}

} // namespace stage::pp

/*
 * Holds one profile context: its lookup table of tag names and values, its parsed profile
 * statements and variables, and caches of evaluation results. Lookup lines arrive through
 * parseMetaLine until finishMetaParsing; parseFile then tokenizes the profile, keeping only tokens
 * of sections tagged with this context's name, after an optional read-only global section that is
 * evaluated once. Evaluation decodes a coded tag set into lookupData_, runs every statement and
 * copies the variables behind the output slots into a result vector. evaluateSlowly caches both
 * directions' outputs per tag set by CRC, shares equal result vectors and evicts with a
 * second-chance mark; any change of the output slots drops all caches and starts a new outputs
 * generation.
 */
#include "expressions/BExpressionContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include "expressions/BExpressionMetaData.h"
#include "jcompat/BufferedReader.h"
#include "jcompat/Exceptions.h"
#include "jcompat/File.h"
#include "jcompat/JString.h"
#include "jcompat/NumberText.h"
#include "jcompat/StringTokenizer.h"
#include "jcompat/Utf8.h"
#include "util/BitCoderContext.h"
#include "util/Crc32.h"
#include "util/ScopeExit.h"

namespace ferrow::expressions {

using jcompat::IllegalArgumentException;
using jcompat::IllegalStateException;
using jcompat::JString;

namespace {

// Every name starts with "" and "unknown", so at most 498 real values fit per name; further values
// are dropped.
constexpr int kMaxValuesPerTag = 500;
// Capacity of the cache of distinct result vectors.
constexpr int kResultVectorCacheSize = 4096;
// Token prefix whose remainder, trimmed, becomes the model class.
constexpr std::string_view kModelTag = "---model:";

// Output generations of all contexts, so that no two share one.
std::atomic<std::uint64_t> lastOutputsGeneration{0};

// The white space that separates profile tokens. The no-break spaces
// (U+00A0, U+2007, U+202F) are part of tokens.
bool isProfileWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) ||
           (c >= 0x2008 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

// Closes the profile reader however a pass ends.
struct ReaderReset {
    // Reference to the context's own reader member, so closing and resetting it here clears that
    // member.
    std::unique_ptr<jcompat::BufferedReader>& reader;
    ~ReaderReset() {
        if (reader) {
            reader->close();
            reader.reset();
        }
    }
};

} // namespace

// A negative hash size is clamped to 0, which leaves the context without evaluation caches; the
// context registers itself with meta under its name.
BExpressionContext::BExpressionContext(std::string context, int hashSize, BExpressionMetaData& meta)
    : context_(std::move(context)), hashSize_(std::max(hashSize, 0)) {
    startWayScratch_.assign(START_WAY_SCRATCH_SIZE, 0);
    resetCaches();
    meta.registerListener(context_, this);
}

BExpressionContext::~BExpressionContext() = default;

// ---------------------------------------------------------------- lookup table

void BExpressionContext::parseMetaLine(const std::string& line) {
    // Counted for finishMetaParsing, which rejects a non-global context that received no lines.
    ++metaLineCount_;
    jcompat::StringTokenizer tokens(line, " ");
    // The first token is the tag name, the second its value, any further ones aliases; anything
    // from a semicolon on is cut from the name, so "a;b" becomes "a".
    std::string name = tokens.nextToken();
    if (const std::size_t semicolon = name.find(';'); semicolon != std::string::npos) {
        name.resize(semicolon);
    }
    const std::string value = tokens.nextToken();

    // On the first line the fixed tag is added before any other, so it takes name index 0 and its
    // "yes" value index 2; decode and evaluateBothDirections write 2 into slot 0 for the reverse
    // direction.
    if (!fixedTagRegistered_) {
        fixedTagRegistered_ = true;
        if (context_ == "way") {
            addLookupValue("reversedirection", "yes");
        } else if (context_ == "node") {
            addLookupValue("nodeaccessgranted", "yes");
        }
    }
    // Lines naming the fixed tags are skipped, so the table never adds them a second time.
    if (name == "reversedirection" || name == "nodeaccessgranted") {
        return;
    }
    // Aliases attach only to a value added just now; a value seen before, or one beyond the limit,
    // takes none.
    if (BExpressionLookupValue* newValue = addLookupValue(name, value)) {
        while (tokens.hasMoreTokens()) {
            newValue->addAlias(tokens.nextToken());
        }
    }
}

// Finds or creates the name's index, then finds or appends the value and records its index in
// lookupData_; returns the value only when one was appended.
BExpressionLookupValue* BExpressionContext::addLookupValue(const std::string& name, const std::string& value) {
    int nameIdx;
    if (auto found = lookupNumbers_.find(name); found != lookupNumbers_.end()) {
        nameIdx = found->second;
    } else {
        nameIdx = static_cast<int>(lookupNames_.size());
        lookupNumbers_.emplace(name, nameIdx);
        lookupNames_.push_back(name);
        // Value 0 is the empty value and 1 is "unknown", so real values start at index 2.
        lookupValues_.push_back({BExpressionLookupValue(""), BExpressionLookupValue("unknown")});
        lookupData_.push_back(0);
    }

    std::vector<BExpressionLookupValue>& values = lookupValues_[nameIdx];
    BExpressionLookupValue* added = nullptr;
    int valueIdx = 0;
    while (valueIdx < static_cast<int>(values.size()) && !values[valueIdx].matches(value)) {
        ++valueIdx;
    }
    if (valueIdx == static_cast<int>(values.size())) {
        // At the limit the value is dropped and lookupData_ keeps its previous index for this
        // name.
        if (static_cast<int>(values.size()) >= kMaxValuesPerTag) {
            return nullptr;
        }
        values.emplace_back(value);
        // Points into the name's value vector, so it is valid only until another value is appended
        // to that name.
        added = &values.back();
    }
    lookupData_[nameIdx] = valueIdx;
    return added;
}

void BExpressionContext::finishMetaParsing() {
    // The global context may come without lookup lines.
    if (metaLineCount_ == 0 && context_ != "global") {
        throw IllegalArgumentException("lookup table does not contain data for context " + context_ +
                                       " (old version?)");
    }
    metaDone_ = true;
    // One used flag per known name, all clear; the version changes whenever the flags do.
    lookupIdxUsed_.assign(lookupNames_.size(), 0);
    ++usedFlagsVersion_;
}

int BExpressionContext::getLookupNameIdx(std::string_view name) const {
    auto found = lookupNumbers_.find(std::string(name));
    return found == lookupNumbers_.end() ? -1 : found->second;
}

int BExpressionContext::getLookupValueIdx(int nameIdx, std::string_view value) const {
    // at() throws for a name index outside the table.
    const std::vector<BExpressionLookupValue>& values = lookupValues_.at(nameIdx);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].equals(value)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<std::vector<int>> BExpressionContext::createNewLookupData() const {
    if (!metaDone_) {
        // No lookup data can be sized before the table is complete.
        return std::nullopt;
    }
    return std::vector<int>(lookupNames_.size(), 0);
}

void BExpressionContext::setLookupIdxUsed(int nameIdx) {
    // Before finishMetaParsing the flag vector is empty, so every index throws; a negative index
    // converts to a huge unsigned value and throws too.
    if (static_cast<std::size_t>(nameIdx) >= lookupIdxUsed_.size()) {
        throw IllegalStateException("lookup table not finished for context " + context_);
    }
    // The version changes only when a flag actually goes from 0 to 1, so repeated marks of one
    // name change nothing.
    if (lookupIdxUsed_[nameIdx] == 0) {
        lookupIdxUsed_[nameIdx] = 1;
        ++usedFlagsVersion_;
    }
}

void BExpressionContext::setAllTagsUsed() {
    std::fill(lookupIdxUsed_.begin(), lookupIdxUsed_.end(), 1);
    ++usedFlagsVersion_;
}

// ---------------------------------------------------------------- profile

BExpression* BExpressionContext::newExpression() { return &expressionArena_.emplace_back(); }

// Grows the table with null entries on demand and returns a reference the caller assigns through.
BExpression*& BExpressionContext::lastAssignedExpression(int variableIdx) {
    if (static_cast<std::size_t>(variableIdx) >= lastAssignedExpressions_.size()) {
        lastAssignedExpressions_.resize(variableIdx + 1, nullptr);
    }
    return lastAssignedExpressions_[variableIdx];
}

// Every statement is an assignment run for every tag set, in order: a
// variable ends each evaluation with the value of its last assignment, a
// number there being the same for all. (Read-only variables are those of
// the global section, whose last assignments are kept as well.)
std::optional<float> BExpressionContext::fixedValue(int variableIdx) const {
    // A negative index means the variable was never defined; runStatements writes 0 for such a
    // slot, so 0 is its fixed value.
    if (variableIdx < 0) return 0.0f;
    if (static_cast<std::size_t>(variableIdx) >= lastAssignedExpressions_.size()) return std::nullopt;
    const BExpression* last = lastAssignedExpressions_[variableIdx];
    // Without a recorded last assignment, or with one that is not a number literal, the value
    // depends on the tag set.
    if (last == nullptr || last->typ != BExpression::OP_NUMBER) return std::nullopt;
    return last->numberValue;
}

int BExpressionContext::getVariableIdx(const std::string& name, bool create) {
    if (auto found = variableNumbers_.find(name); found != variableNumbers_.end()) {
        return found->second;
    }
    if (!create) {
        return -1;
    }
    // Indices follow the order of creation, so the global section's variables, created first, take
    // the lowest ones.
    const int idx = static_cast<int>(variableNumbers_.size());
    variableNumbers_.emplace(name, idx);
    return idx;
}

float BExpressionContext::getVariableValue(const std::string& name, float defaultValue) const {
    auto found = variableNumbers_.find(name);
    // A variable created after variableData_ was sized has no value yet and yields the default.
    if (found == variableNumbers_.end() || static_cast<std::size_t>(found->second) >= variableData_.size()) {
        return defaultValue;
    }
    return variableData_[found->second];
}

float BExpressionContext::getVariableValue(int variableIdx) const { return variableData_.at(variableIdx); }

void BExpressionContext::assign(int variableIdx, float value) { variableData_.at(variableIdx) = value; }

// Returns the slot of an output, adding a slot for a variable not yet listed; an unknown variable
// allowed to be missing still gets a slot, whose output is always 0.
int BExpressionContext::getOutputVariableIndex(const std::string& name, bool mustExist) {
    const int idx = getVariableIdx(name, false);
    if (idx < 0) {
        if (mustExist) {
            throw IllegalArgumentException("unknown variable: " + name);
        }
    } else if (idx < minWriteIdx_) {
        throw IllegalArgumentException("bad access to global variable: " + name);
    }
    for (std::size_t slot = 0; slot < outputSlots_.size(); ++slot) {
        if (outputSlots_[slot] == idx) {
            return static_cast<int>(slot);
        }
    }
    // A new slot changes the length of every output vector, so all earlier ones are invalidated.
    outputSlots_.push_back(idx);
    invalidateOutputs();
    return static_cast<int>(outputSlots_.size()) - 1;
}

int BExpressionContext::getForeignVariableIdx(const std::string& context, const std::string& name) {
    if (foreignContext_ == nullptr || foreignContext_->context_ != context) {
        throw IllegalArgumentException("unknown foreign context: " + context);
    }
    // The returned number is a slot of the foreign context, read back later through
    // getForeignVariableValue.
    return foreignContext_->getOutputVariableIndex(name, true);
}

float BExpressionContext::getForeignVariableValue(int slot) const {
    if (foreignContext_ == nullptr) {
        throw IllegalStateException("no foreign context set for context " + context_);
    }
    return foreignContext_->getOutput(slot);
}

void BExpressionContext::parseFile(const jcompat::File& file, const char* readOnlyContext,
                                   const VariableOverrides* keyValues) {
    if (!file.exists()) {
        throw IllegalArgumentException("profile " + file.getName() + " does not exist");
    }
    try {
        parseFileOrThrow(file, readOnlyContext, keyValues);
    } catch (const IllegalArgumentException& e) {
        // Parse errors get the file name and the line reached; any other exception is wrapped with
        // its text.
        throw IllegalArgumentException("ParseException " + file.getName() + " at line " + std::to_string(lineNumber_) +
                                       ": " + e.getMessage());
    } catch (const jcompat::Throwable& e) {
        throw jcompat::RuntimeException(e.toString());
    }
    // A file that parsed but produced no statements for this context is rejected.
    if (expressionList_.empty()) {
        throw IllegalArgumentException(file.getName() + " does not contain expressions for context " + context_ +
                                       " (old version?)");
    }
}

void BExpressionContext::parseFileOrThrow(const jcompat::File& file, const char* readOnlyContext,
                                          const VariableOverrides* keyValues) {
    // Values of the global variables after the global section ran once; empty when there is no
    // read-only context.
    std::vector<float> globalValues;
    if (readOnlyContext != nullptr) {
        lineNumber_ = 1;
        std::vector<BExpression*> globalStatements;
        {
            // The global section is read under its own context name.
            std::string ownName = std::exchange(context_, readOnlyContext);
            // Restores the own name even if parsing throws, so later tokens are matched against
            // this context again.
            const auto restore = util::onScopeExit([this, &ownName] { context_ = std::move(ownName); });
            globalStatements = parseFileSection(file, keyValues);
        }
        // The global statements run once here on zeroed variables; their results are the values
        // every later evaluation starts from.
        variableData_.assign(variableNumbers_.size(), 0.0f);
        for (BExpression* statement : globalStatements) {
            statement->evaluate(this);
        }
        globalValues = variableData_;
    }

    lineNumber_ = 1;
    // Every variable known so far belongs to the global section; only those created later are
    // writable, so with 5 globals indices 0 to 4 stay read-only.
    minWriteIdx_ = static_cast<int>(globalValues.size());
    expressionList_ = parseFileSection(file, nullptr);

    // Built-in outputs take slots 0, 1, … in the order of these names, and each gets a fixed value
    // when its last assignment is a plain number.
    std::span<const std::string> buildInNames = getBuildInVariableNames();
    outputSlots_.clear();
    fixedOutputs_.clear();
    for (const std::string& name : buildInNames) {
        const int variableIdx = getVariableIdx(name, false);
        outputSlots_.push_back(variableIdx);
        fixedOutputs_.push_back(fixedValue(variableIdx));
    }
    // Last assignments are only needed while parsing; fixedOutputs_ keeps what was derived from
    // them.
    lastAssignedExpressions_.clear();
    lastAssignedExpressions_.shrink_to_fit();
    invalidateOutputs();

    // Sized to the variables of both sections; the global results fill the first minWriteIdx_
    // entries.
    variableData_.assign(variableNumbers_.size(), 0.0f);
    std::copy(globalValues.begin(), globalValues.end(), variableData_.begin());
}

std::vector<BExpression*> BExpressionContext::parseFileSection(const jcompat::File& file,
                                                               const VariableOverrides* keyValues) {
    // A fresh reader per section, closed by the guard however parsing ends.
    ReaderReset closeAtEnd{reader_};
    reader_ = std::make_unique<jcompat::BufferedReader>(jcompat::FileReader(file));
    currentLine_.reset();
    linePosition_ = 0;
    readerDone_ = false;

    std::vector<BExpression*> statements;
    // Each override becomes an assignment of a constant placed before the parsed statements, so
    // the section's own statements run after it; the constant is recorded as the variable's last
    // assignment.
    if (keyValues != nullptr) {
        for (const auto& [name, value] : *keyValues) {
            const int variableIdx = getVariableIdx(name, true);
            BExpression* constant = newExpression();
            constant->typ = BExpression::OP_NUMBER;
            constant->numberValue = static_cast<float>(JString::parseDouble(value));
            constant->doNotChange = true;
            BExpression* assignment = newExpression();
            assignment->typ = BExpression::OP_ASSIGN;
            assignment->variableIdx = variableIdx;
            assignment->op1 = constant;
            lastAssignedExpression(variableIdx) = constant;
            statements.push_back(assignment);
        }
    }
    // BExpression::parse returns null once the tokens are exhausted.
    while (BExpression* statement = BExpression::parse(*this, 0)) {
        statements.push_back(statement);
    }
    return statements;
}

std::optional<std::string> BExpressionContext::parseToken() {
    for (;;) {
        std::optional<std::string> token = parseRawToken();
        if (!token) {
            return std::nullopt;
        }
        // Context tags switch sections: only tokens between a tag naming this context and the next
        // context tag are returned.
        if (token->starts_with(BExpressionMetaData::CONTEXT_TAG)) {
            inOurContext_ = std::string_view(*token).substr(BExpressionMetaData::CONTEXT_TAG.size()) == context_;
        } else if (token->starts_with(kModelTag)) {
            // A model tag sets the model class from the rest of its token, in any section.
            modelClass_ = JString::trim(std::string_view(*token).substr(kModelTag.size()));
        } else if (inOurContext_) {
            return token;
        }
    }
}

std::optional<std::string> BExpressionContext::parseRawToken() {
    if (readerDone_) {
        return std::nullopt;
    }
    std::string token;
    std::string comment;
    bool inComment = false;
    for (;;) {
        // A line is fetched once the previous one is used up; at end of input a pending token is
        // returned once, and readerDone_ makes every later call return nothing.
        if (!currentLine_) {
            currentLine_ = reader_->readLine();
            linePosition_ = 0;
            if (!currentLine_) {
                if (token.empty()) {
                    return std::nullopt;
                }
                readerDone_ = true;
                return token;
            }
        }
        char32_t c = U'\n';
        std::string_view character = "\n";
        // Characters are decoded as UTF-8, one code point per step; past the line's end a line
        // feed is reported and the line dropped.
        if (linePosition_ < currentLine_->size()) {
            const std::size_t length = jcompat::decodeUtf8(*currentLine_, linePosition_, c);
            character = std::string_view(*currentLine_).substr(linePosition_, length);
            linePosition_ += length;
        } else {
            currentLine_.reset(); // every line ends with a line feed
        }
        // Line numbers advance at each line end, starting from 1 as set before each section.
        if (c == U'\n') {
            ++lineNumber_;
        }

        // A comment runs to the end of its line and is handed whole to examineComment.
        if (inComment) {
            if (c == U'\r' || c == U'\n') {
                inComment = false;
                examineComment(comment);
                comment.clear();
            } else {
                comment.append(character);
            }
        } else if (isProfileWhitespace(c)) {
            if (!token.empty()) {
                return token;
            }
        } else if (c == U'#' && token.empty()) {
            inComment = true;
        } else {
            token.append(character);
        }
    }
}

// A comment "...noStartWay...|...|...|name=tag,value;tag,value" lists tag
// values on which no route may start or end.
void BExpressionContext::examineComment(const std::string& comment) {
    // Only the first matching comment is used, and only when the profile defines check_start_way.
    if (!noStartWays_.empty() || variableNumbers_.find("check_start_way") == variableNumbers_.end() ||
        comment.find("noStartWay") == std::string::npos) {
        return;
    }
    const std::vector<std::string> fields = JString::split(JString::trim(comment), "\\|");
    // The comment must split on '|' into exactly four fields, else it is ignored.
    if (fields.size() != 4) {
        return;
    }
    const std::string& list = fields[3];
    const std::size_t equals = list.find('=');
    // The list is what follows '=' in the fourth field, or the whole field when there is none.
    const std::string items = JString::trim(equals == std::string::npos ? list : list.substr(equals + 1));
    // Items are separated by ';', each a tag name and value joined by ','; "a,x;b,y" adds the
    // pairs (index of a, index of x under a) and (index of b, index of y under b).
    for (const std::string& item : JString::split(items, ";")) {
        const std::vector<std::string> parts = JString::split(item, ",");
        if (parts.size() < 2) {
            throw jcompat::IndexOutOfBoundsException("noStartWay item without tag and value: " + item);
        }
        const int nameIdx = getLookupNameIdx(parts[0]);
        // An unknown tag name ends the list; items after it are not read.
        if (nameIdx < 0) {
            break;
        }
        noStartWays_.push_back(nameIdx);
        // An unknown value stores -1, which no decoded value index equals.
        noStartWays_.push_back(getLookupValueIdx(nameIdx, parts[1]));
    }
}

// ---------------------------------------------------------------- evaluation

void BExpressionContext::decode(std::span<int> lookupData, bool inverseDirection,
                                std::span<const util::Byte> bytes) const {
    // Fills lookupData from a coded tag set; index 0 carries the direction and every name absent
    // from the set is 0.
    util::BitCoderContext decoder(bytes);
    const int length = static_cast<int>(lookupData.size());
    if (length == 0) {
        return;
    }
    lookupData[0] = inverseDirection ? 2 : 0;
    // Tables newer than this one may code more tags: those end the set.
    const std::int64_t limit = std::min<std::int64_t>(length, static_cast<std::int64_t>(lookupNames_.size()));
    int i = 1;
    for (;;) {
        const std::int64_t delta = decoder.decodeVarBits();
        // Names are coded as gaps from the next expected index: with i = 1 a gap of 3 selects name
        // 3 and zeroes names 1 and 2. A gap of 0, or one reaching past the table, ends the set.
        if (delta == 0 || i + delta - 1 >= limit) {
            std::fill(lookupData.begin() + i, lookupData.end(), 0);
            return;
        }
        const int nameIdx = static_cast<int>(i + delta - 1);
        std::fill(lookupData.begin() + i, lookupData.begin() + nameIdx, 0);
        const std::int64_t code = decoder.decodeVarBits();
        // Value codes 0 to 6 map to indices 2 to 8, code 7 to 1 ("unknown"), and codes from 8 up
        // to their value plus one, so 8 becomes 9.
        const std::int64_t valueIdx = code < 7 ? code + 2 : (code == 7 ? 1 : code + 1);
        if (valueIdx > std::numeric_limits<int>::max()) {
            throw IllegalArgumentException("corrupt tag set: value code " + std::to_string(code));
        }
        // An index past this table's values becomes "unknown", except indices from 1000 up, which
        // carry a number.
        const bool known = valueIdx < static_cast<std::int64_t>(lookupValues_[nameIdx].size()) || valueIdx >= 1000;
        lookupData[nameIdx] = known ? static_cast<int>(valueIdx) : 1;
        i = nameIdx + 1;
    }
}

// Runs all statements on the current lookupData_ and copies each output slot's variable into
// outputs; a slot of an unknown variable yields 0.
void BExpressionContext::runStatements(float* outputs) {
    for (const BExpression* statement : expressionList_) {
        statement->evaluate(this);
    }
    for (std::size_t slot = 0; slot < outputSlots_.size(); ++slot) {
        const int variableIdx = outputSlots_[slot];
        outputs[slot] = variableIdx < 0 ? 0.0f : variableData_[variableIdx];
    }
}

void BExpressionContext::evaluateUncached(bool inverseDirection, std::span<const util::Byte> bytes) {
    decode(lookupData_, inverseDirection, bytes);
    uncachedResult_.resize(outputSlots_.size());
    resultVector_ = nullptr; // no half-written outputs are readable after a failure
    runStatements(uncachedResult_.data());
    resultVector_ = uncachedResult_.data();
    resultOffset_ = 0;
}

// Runs the statements forward and reverse into one vector of twice the slot count, then returns
// the cached vector with equal contents when there is one, so tag sets with equal results share a
// vector.
std::shared_ptr<const std::vector<float>> BExpressionContext::evaluateBothDirections(util::ByteArrayRef tagBytes) {
    const std::size_t slotCount = outputSlots_.size();
    if (!probeVarWrapper_.vars) {
        probeVarWrapper_.vars = std::make_shared<std::vector<float>>(2 * slotCount);
    }
    std::vector<float>& vars = *probeVarWrapper_.vars;
    decode(lookupData_, false, tagBytes.span());
    runStatements(vars.data());
    // Index 0 set to 2 marks the reverse direction for the second run.
    lookupData_[0] = 2;
    runStatements(vars.data() + slotCount);

    probeVarWrapper_.hash = VarWrapper::hashOf(vars);
    if (auto* found = static_cast<VarWrapper*>(resultVarCache_->get(probeVarWrapper_))) {
        return found->vars;
    }
    // When the result cache is full the least recently used wrapper is reused; otherwise a new one
    // is made.
    VarWrapper* wrapper = static_cast<VarWrapper*>(resultVarCache_->removeLru());
    if (wrapper == nullptr) {
        wrapper = &varWrappers_.emplace_back();
    } else {
        startOutputsGeneration(); // its vector may go
    }
    wrapper->hash = probeVarWrapper_.hash;
    // Moving the vector out leaves the probe empty, so the next call allocates a new one at the
    // check above.
    wrapper->vars = std::move(probeVarWrapper_.vars); // the probe gets a fresh vector next time
    resultVarCache_->put(wrapper);
    return wrapper->vars;
}

// Finds or builds the cache entry for this tag set, then lets useCacheEntry pick the direction;
// without a cache it evaluates directly.
void BExpressionContext::evaluateSlowly(bool inverseDirection, util::ByteArrayRef tagBytes) {
    if (!tagBytes) {
        throw IllegalArgumentException("no tag set to evaluate");
    }
    if (cache_ == nullptr) {
        evaluateUncached(inverseDirection, tagBytes.span());
        return;
    }
    CacheNode* entry = nullptr;
    // The very array of the last entry skips hashing; unify sets lastCacheNode_ for this case.
    if (lastCacheNode_ != nullptr && tagBytes.isSameAs(lastCacheNode_->ab)) {
        entry = lastCacheNode_;
    } else {
        probeCacheNode_.ab = tagBytes.share();
        // Lookup is by CRC of the bytes; the probe's array is released right after so it holds no
        // reference.
        probeCacheNode_.hash = util::Crc32::crc(tagBytes.span());
        entry = static_cast<CacheNode*>(cache_->get(probeCacheNode_));
        probeCacheNode_.ab = util::ByteArray();
    }
    if (entry == nullptr) {
        // Only reached through the probe path, since the last-entry path always has an entry, so
        // the probe holds this tag set's CRC.
        const std::int32_t hash = probeCacheNode_.hash;
        // Evaluated before an entry is taken, so that a failing evaluation
        // leaves no entry behind.
        std::shared_ptr<const std::vector<float>> vars = evaluateBothDirections(tagBytes);
        entry = takeLeastRecentlyUsed();
        if (entry == nullptr) {
            entry = &cacheNodes_.emplace_back();
        } else {
            // The evicted entry's shared-array slot is cleared and a new generation begins.
            forgetSharedArray(*entry);
            startOutputsGeneration(); // its vector may go
        }
        entry->hash = hash;
        entry->ab = tagBytes.share();
        entry->setVars(std::move(vars));
        cache_->put(entry); // the most recent, not used again yet
    } else {
        // The mark spares the entry once when it next comes up for eviction.
        entry->usedAgain = true;
    }
    // (Another array of equal bytes would never be found by its address.)
    if (tagBytes.isSameAs(entry->ab)) keepSharedArray(tagBytes, *entry);
    useCacheEntry(entry, inverseDirection);
}

// Clears the slot only while it still names this entry; another entry may have taken it since.
void BExpressionContext::forgetSharedArray(const CacheNode& entry) {
    SharedArraySlot& slot = entryBySharedArray_[sharedArraySlot(entry.ab)];
    if (slot.entry == &entry) slot = SharedArraySlot{};
}

void BExpressionContext::keepSharedArray(util::ByteArrayRef tagBytes, CacheNode& entry) {
    SharedArraySlot& slot = entryBySharedArray_[sharedArraySlot(tagBytes)];
    // When another array takes over the slot, a used-again mark set through the slot moves onto
    // its old entry, so the mark is not lost.
    if (slot.entry != nullptr && slot.usedAgain) slot.entry->usedAgain = true; // the mark stays with its entry
    slot = SharedArraySlot{tagBytes, entry.outputs, &entry, false};
}

// The entry counts as used again if either it or its own slot was marked; both marks are cleared
// either way.
bool BExpressionContext::takeUsedAgainMark(CacheNode& entry) {
    SharedArraySlot& slot = entryBySharedArray_[sharedArraySlot(entry.ab)];
    const bool ownSlot = slot.entry == &entry;
    const bool used = entry.usedAgain || (ownSlot && slot.usedAgain);
    if (ownSlot) slot.usedAgain = false;
    entry.usedAgain = false;
    return used;
}

// Second-chance eviction: marked entries go back as most recent, the first unmarked one is
// returned, and null when the cache is empty.
CacheNode* BExpressionContext::takeLeastRecentlyUsed() {
    // Every entry spared loses its mark: at most one round over the cache.
    for (;;) {
        auto* entry = static_cast<CacheNode*>(cache_->removeLru());
        if (entry == nullptr || !takeUsedAgainMark(*entry)) return entry;
        cache_->put(entry);
    }
}

// Returns the cached array whose bytes equal the slice, or else a copy; a hit becomes the last
// entry, so evaluating the returned array takes the fast path in evaluateSlowly.
util::ByteArray BExpressionContext::unify(std::span<const util::Byte> slice) {
    if (cache_ == nullptr) {
        throw IllegalStateException("context " + context_ + " has no evaluation cache to unify with");
    }
    probeCacheNode_.ab = util::ByteArray();
    probeCacheNode_.hash = util::Crc32::crc(slice);
    auto* entry = static_cast<CacheNode*>(cache_->get(probeCacheNode_));
    // A CRC hit alone is not enough; the contents are compared as well.
    if (entry != nullptr && entry->ab.contentEquals(slice)) {
        lastCacheNode_ = entry;
        return entry->ab;
    }
    return util::ByteArray::copyOf(slice);
}

bool BExpressionContext::checkStartWay(const util::ByteArray& tagBytes) {
    // With no tag set or no listed values, every way qualifies.
    if (!tagBytes || noStartWays_.empty()) {
        return true;
    }
    // Decoded into its own scratch so lookupData_ stays untouched; names at or beyond
    // START_WAY_SCRATCH_SIZE are not checked.
    std::fill(startWayScratch_.begin(), startWayScratch_.end(), 0);
    decode(startWayScratch_, false, tagBytes.span());
    // The list holds pairs of name index and value index; any pair matching the way rejects it.
    for (std::size_t i = 0; i + 1 < noStartWays_.size(); i += 2) {
        const int nameIdx = noStartWays_[i];
        if (nameIdx < START_WAY_SCRATCH_SIZE && startWayScratch_[nameIdx] == noStartWays_[i + 1]) {
            return false;
        }
    }
    return true;
}

std::string BExpressionContext::getKeyValueDescription(bool inverseDirection, std::span<const util::Byte> bytes) {
    decode(lookupData_, inverseDirection, bytes);
    std::string& description = descriptionScratch_;
    description.clear();
    // Names with value 0 produce empty text and are skipped by appendKeyValue, so only present
    // tags appear, as "name=value" separated by spaces.
    for (std::size_t nameIdx = 0; nameIdx < lookupData_.size(); ++nameIdx) {
        const int valueIdx = lookupData_[nameIdx];
        // Indices below 1000 name table values; from 1000 up they encode a number, so 1250 prints
        // as 2.5.
        if (valueIdx < 1000) {
            appendKeyValue(description, nameIdx, lookupValues_[nameIdx][valueIdx].toString());
        } else {
            appendKeyValue(description, nameIdx, jcompat::floatToString(static_cast<float>(valueIdx - 1000) / 100.0f));
        }
    }
    return description; // a copy of its own size
}

void BExpressionContext::appendKeyValue(std::string& description, std::size_t nameIdx, std::string_view text) const {
    if (text.empty()) {
        return;
    }
    if (!description.empty()) {
        description += ' ';
    }
    description += lookupNames_[nameIdx];
    description += '=';
    description += text;
}

float BExpressionContext::getLookupValue(int nameIdx) const {
    const int valueIdx = lookupData_[nameIdx];
    // Index 0, an absent tag, yields NaN.
    if (valueIdx == 0) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    // From 900 up the index is taken as a number, (index − 1000) / 100, so 1250 gives 2.5; below
    // that the value's text is parsed as a number.
    if (valueIdx > 899) {
        return static_cast<float>(valueIdx - 1000) / 100.0f;
    }
    return static_cast<float>(JString::parseDouble(lookupValues_[nameIdx][valueIdx].toString()));
}

// 1 when the name's current value index is among the given ones, else 0.
float BExpressionContext::getLookupMatch(int nameIdx, std::span<const int> valueIdxArray) const {
    const int valueIdx = lookupData_.at(nameIdx);
    return std::find(valueIdxArray.begin(), valueIdxArray.end(), valueIdx) != valueIdxArray.end() ? 1.0f : 0.0f;
}

// Output vectors made so far have the old slot count: none may be read or
// reused, so the cache starts afresh and the next evaluation is awaited.
void BExpressionContext::invalidateOutputs() {
    startOutputsGeneration();
    resultVector_ = nullptr;
    probeVarWrapper_.vars.reset();
    // Caches are rebuilt only if anything was ever cached.
    if (!cacheNodes_.empty() || !varWrappers_.empty()) {
        resetCaches();
    }
}

// Drawn from the process-wide counter, so a generation number never repeats in any context.
void BExpressionContext::startOutputsGeneration() { outputsGeneration_ = ++lastOutputsGeneration; }

// Drops every cache entry, wrapper and result; new caches are made only when hashSize_ is
// positive, otherwise cache_ stays null and evaluation runs uncached.
void BExpressionContext::resetCaches() {
    startOutputsGeneration();
    resultVector_ = nullptr;
    lastCacheNode_ = nullptr;
    probeCacheNode_.ab = util::ByteArray();
    probeVarWrapper_.vars.reset();
    cache_.reset();
    resultVarCache_.reset();
    cacheNodes_.clear();
    varWrappers_.clear();
    entryBySharedArray_.clear();
    if (hashSize_ > 0) {
        // Two to the power SHARED_ARRAY_SLOT_BITS slots, all empty.
        entryBySharedArray_.assign(std::size_t{1} << SHARED_ARRAY_SLOT_BITS, SharedArraySlot{});
        cache_ = std::make_unique<util::LruMap>(4 * hashSize_, hashSize_);
        resultVarCache_ = std::make_unique<util::LruMap>(kResultVectorCacheSize, kResultVectorCacheSize);
    }
}

// 0 for a context without a cache.
int BExpressionContext::cachedTagSetCount() const { return cache_ ? cache_->size() : 0; }
int BExpressionContext::cachedResultVectorCount() const { return resultVarCache_ ? resultVarCache_->size() : 0; }

void BExpressionContext::throwNoOutput(int slot) const {
    // The added note marks a slot read before any evaluation.
    throw IllegalStateException("no output " + std::to_string(slot) + " in context " + context_ +
                                (resultVector_ == nullptr ? ": nothing evaluated yet" : ""));
}

} // namespace ferrow::expressions

// Template-driven disassembly. Templates come from fixed tables; a `$` starts a
// placeholder that is expanded either into instruction text or into a comment
// item showing the current register or memory value. Comments read memory
// through the safe accesses (RAM, scratchpad, BIOS) and never reach an I/O handler.

#include "core/cpu/cpu_disasm.h"
#include "core/cpu/cpu_core.h"

#include "common/assert.h"
#include "common/small_string.h"

#include <array>
#include <string_view>

namespace CPU {

namespace {

// Turns instruction words into text and, separately, into a comment with live register and memory
// values. One decoder picks a template or special form for a word, and both outputs go through it,
// so they agree on what the instruction is. A shared expander then walks the template and hands
// each placeholder to a callback, which writes either operand text or a name and value. Comments
// depend on the CPU state at the time of the call, while the text depends only on the word and its
// address.
constexpr const char* UNKNOWN = "UNKNOWN";

// Indexed by the primary opcode, bits 26-31. Entries 0, 1 and 0x10-0x13 stay UNKNOWN because
// ChooseTemplate decodes those opcodes before it reaches this table. UNKNOWN has no placeholder,
// so it expands to itself and gives an empty comment.
constexpr std::array<const char*, 64> MakeOpcodeTemplates()
{
  std::array<const char*, 64> t{};
  t.fill(UNKNOWN);
  t[0x02] = "j $jt";
  t[0x03] = "jal $jt";
  t[0x04] = "beq $rs, $rt, $rel";
  t[0x05] = "bne $rs, $rt, $rel";
  t[0x06] = "blez $rs, $rel";
  t[0x07] = "bgtz $rs, $rel";
  t[0x08] = "addi $rt, $rs, $imm";
  t[0x09] = "addiu $rt, $rs, $imm";
  t[0x0A] = "slti $rt, $rs, $imm";
  t[0x0B] = "sltiu $rt, $rs, $immu";
  t[0x0C] = "andi $rt, $rs, $immu";
  t[0x0D] = "ori $rt, $rs, $immu";
  t[0x0E] = "xori $rt, $rs, $immu";
  t[0x0F] = "lui $rt, $imm";
  t[0x20] = "lb $rt, $offsetrs";
  t[0x21] = "lh $rt, $offsetrs";
  t[0x22] = "lwl $rt, $offsetrs";
  t[0x23] = "lw $rt, $offsetrs";
  t[0x24] = "lbu $rt, $offsetrs";
  t[0x25] = "lhu $rt, $offsetrs";
  t[0x26] = "lwr $rt, $offsetrs";
  t[0x28] = "sb $rt, $offsetrs";
  t[0x29] = "sh $rt, $offsetrs";
  t[0x2A] = "swl $rt, $offsetrs";
  t[0x2B] = "sw $rt, $offsetrs";
  t[0x2E] = "swr $rt, $offsetrs";
  t[0x30] = "lwc0 $coprt, $offsetrs";
  t[0x31] = "lwc1 $coprt, $offsetrs";
  t[0x32] = "lwc2 $coprt, $offsetrs";
  t[0x33] = "lwc3 $coprt, $offsetrs";
  t[0x38] = "swc0 $coprt, $offsetrs";
  t[0x39] = "swc1 $coprt, $offsetrs";
  t[0x3A] = "swc2 $coprt, $offsetrs";
  t[0x3B] = "swc3 $coprt, $offsetrs";
  return t;
}
constexpr std::array<const char*, 64> s_opcode_templates = MakeOpcodeTemplates();

// Indexed by the function field, bits 0-5, for opcode 0. An all-zero word lands on entry 0 and
// prints as a sll of register 0 by 0.
constexpr std::array<const char*, 64> MakeSpecialTemplates()
{
  std::array<const char*, 64> t{};
  t.fill(UNKNOWN);
  t[0x00] = "sll $rd, $rt, $shamt";
  t[0x02] = "srl $rd, $rt, $shamt";
  t[0x03] = "sra $rd, $rt, $shamt";
  t[0x04] = "sllv $rd, $rt, $rs";
  t[0x06] = "srlv $rd, $rt, $rs";
  t[0x07] = "srav $rd, $rt, $rs";
  t[0x08] = "jr $rs";
  t[0x09] = "jalr $rd, $rs";
  t[0x0C] = "syscall";
  t[0x0D] = "break";
  t[0x10] = "mfhi $rd";
  t[0x11] = "mthi $rs";
  t[0x12] = "mflo $rd";
  t[0x13] = "mtlo $rs";
  t[0x18] = "mult $rs, $rt";
  t[0x19] = "multu $rs, $rt";
  t[0x1A] = "div $rs, $rt";
  t[0x1B] = "divu $rs, $rt";
  t[0x20] = "add $rd, $rs, $rt";
  t[0x21] = "addu $rd, $rs, $rt";
  t[0x22] = "sub $rd, $rs, $rt";
  t[0x23] = "subu $rd, $rs, $rt";
  t[0x24] = "and $rd, $rs, $rt";
  t[0x25] = "or $rd, $rs, $rt";
  t[0x26] = "xor $rd, $rs, $rt";
  t[0x27] = "nor $rd, $rs, $rt";
  t[0x2A] = "slt $rd, $rs, $rt";
  t[0x2B] = "sltu $rd, $rs, $rt";
  return t;
}
constexpr std::array<const char*, 64> s_special_templates = MakeSpecialTemplates();

// Indexed by bits 21-24 of a coprocessor transfer; only the even selectors 0-6 exist.
constexpr std::array<const char*, 4> s_cop_transfer_templates = {
  "mfc$cop $rt_, $coprd", "cfc$cop $rt_, $coprdc", "mtc$cop $rt, $coprd", "ctc$cop $rt, $coprdc"};

// The flags say which option bits AppendGTECommand may print for a command.
struct GTECommandEntry
{
  const char* name;
  bool has_sf;
  bool has_lm;
  bool has_mvmva_fields;
};

// Indexed by the low six bits of the command word. Gaps keep the UNKNOWN name with all flags off,
// so no option bits are shown for them.
constexpr std::array<GTECommandEntry, 64> MakeGTECommands()
{
  std::array<GTECommandEntry, 64> t{};
  t.fill({UNKNOWN, false, false, false});
  t[0x01] = {"rtps", true, true, false};
  t[0x06] = {"nclip", false, false, false};
  t[0x0C] = {"op", true, true, false};
  t[0x10] = {"dpcs", true, true, false};
  t[0x11] = {"intpl", true, true, false};
  t[0x12] = {"mvmva", true, true, true};
  t[0x13] = {"ncds", true, true, false};
  t[0x14] = {"cdp", true, true, false};
  t[0x16] = {"ncdt", true, true, false};
  t[0x1B] = {"nccs", true, true, false};
  t[0x1C] = {"cc", true, true, false};
  t[0x1E] = {"ncs", true, true, false};
  t[0x20] = {"nct", true, true, false};
  t[0x28] = {"sqr", true, true, false};
  t[0x29] = {"dcpl", true, true, false};
  t[0x2A] = {"dpct", true, true, false};
  t[0x2D] = {"avsz3", false, false, false};
  t[0x2E] = {"avsz4", false, false, false};
  t[0x30] = {"rtpt", true, true, false};
  t[0x3D] = {"gpf", true, true, false};
  t[0x3E] = {"gpl", true, true, false};
  t[0x3F] = {"ncct", true, true, false};
  return t;
}
constexpr std::array<GTECommandEntry, 64> s_gte_commands = MakeGTECommands();

// Data registers 0-31, then control registers 32-63.
constexpr std::array<const char*, 64> s_gte_register_names = {
  "v0_xy", "v0_z",  "v1_xy", "v1_z",  "v2_xy", "v2_z",  "rgbc",  "otz",   "ir0",   "ir1",   "ir2",  "ir3",  "sxy0",
  "sxy1",  "sxy2",  "sxyp",  "sz0",   "sz1",   "sz2",   "sz3",   "rgb0",  "rgb1",  "rgb2",  "res1", "mac0", "mac1",
  "mac2",  "mac3",  "irgb",  "orgb",  "lzcs",  "lzcr",  "rt_0",  "rt_1",  "rt_2",  "rt_3",  "rt_4", "trx",  "try",
  "trz",   "llm_0", "llm_1", "llm_2", "llm_3", "llm_4", "rbk",   "gbk",   "bbk",   "lcm_0", "lcm_1", "lcm_2", "lcm_3",
  "lcm_4", "rfc",   "gfc",   "bfc",   "ofx",   "ofy",   "h",     "dqa",   "dqb",   "zsf3",  "zsf4", "flag"};

// Each value is handled twice, as text and as comment. `rt_` prints like `rt` but adds nothing to
// the comment, for transfers that overwrite the register.
enum class Operand : u8
{
  rs,
  rt_,
  rt,
  rd,
  shamt,
  immu,
  imm,
  rel,
  offsetrs,
  jt,
  copcc,
  coprdc,
  coprd,
  coprt,
  cop,
};

// Pairs the spelling after `$` with its operand.
struct OperandName
{
  std::string_view name;
  Operand operand;
};

// Matched as prefixes in this order: longer names sharing a prefix come first.
constexpr std::array<OperandName, 15> s_operand_names = {{
  {"rs", Operand::rs},
  {"rt_", Operand::rt_},
  {"rt", Operand::rt},
  {"rd", Operand::rd},
  {"shamt", Operand::shamt},
  {"immu", Operand::immu},
  {"imm", Operand::imm},
  {"rel", Operand::rel},
  {"offsetrs", Operand::offsetrs},
  {"jt", Operand::jt},
  {"copcc", Operand::copcc},
  {"coprdc", Operand::coprdc},
  {"coprd", Operand::coprd},
  {"coprt", Operand::coprt},
  {"cop", Operand::cop},
}};

// Returns the first entry that is a prefix of the text. "rt_, $coprd" has to meet `rt_` before
// `rt`, or the underscore would be left over as literal text. Returns null if nothing fits.
const OperandName* MatchOperand(std::string_view text)
{
  for (const OperandName& entry : s_operand_names)
  {
    if (text.starts_with(entry.name))
      return &entry;
  }
  return nullptr;
}

// A view of one instruction word; each accessor extracts its field on demand, and fields of
// different formats overlap, so the caller must know which apply.
struct Fields
{
  u32 bits;

  u32 op() const { return bits >> 26; }
  u32 rs() const { return (bits >> 21) & 31; }
  u32 rt() const { return (bits >> 16) & 31; }
  u32 rd() const { return (bits >> 11) & 31; }
  u32 shamt() const { return (bits >> 6) & 31; }
  u32 funct() const { return bits & 63; }
  u32 imm16() const { return bits & 0xFFFF; }
  // The cast to s16 extends the sign: 0xFFFC becomes -4.
  s32 simm16() const { return static_cast<s16>(bits & 0xFFFF); }
  u32 target26() const { return bits & 0x3FFFFFF; }
  // COP2 commands and the LWC2/SWC2 transfers name GTE registers.
  bool IsGTEForm() const { return op() == 0x12 || op() == 0x32 || op() == 0x3A; }
  // Uses the current value of rs and wraps at 32 bits: 0x80010000 with offset 0xFFFC gives
  // 0x8000FFFC.
  u32 EffectiveAddress() const { return g_state.r[rs()] + static_cast<u32>(simm16()); }
};

// Appends "name=0xVALUE", separated from an earlier item.
void AppendRegisterItem(SmallStringBase* dest, const char* name, u32 value)
{
  // An empty dest is taken to mean this is the first item, so anything already in the string is
  // treated as an earlier item and followed by a comma.
  dest->append_format("{}{}=0x{:08X}", dest->empty() ? "" : ", ", name, value);
}

// Shows the address of a load or store and, for loads, what memory holds there now, at the width
// of the access.
void AppendMemoryItem(SmallStringBase* dest, Fields f)
{
  const u32 address = f.EffectiveAddress();
  if (!dest->empty())
    dest->append(", ");

  switch (f.op())
  {
    case 0x20: // lb
    case 0x24: // lbu
    {
      // Starting from zero gives the format call a defined value if the read fails; the result of
      // the read is not checked. The wider cases do the same.
      u8 value = 0;
      SafeReadMemoryByte(address, &value);
      dest->append_format("addr={:08X}[{:02X}]", address, value);
    }
    break;

    case 0x21: // lh
    case 0x25: // lhu
    {
      u16 value = 0;
      SafeReadMemoryHalfWord(address, &value);
      dest->append_format("addr={:08X}[{:04X}]", address, value);
    }
    break;

    case 0x22: // lwl
    case 0x23: // lw
    case 0x26: // lwr
    case 0x30: // lwc0-lwc3
    case 0x31:
    case 0x32:
    case 0x33:
    {
      u32 value = 0;
      SafeReadMemoryWord(address, &value);
      dest->append_format("addr={:08X}[{:08X}]", address, value);
    }
    break;

    default: // stores: the value in memory is about to change
      dest->append_format("addr={:08X}", address);
      break;
  }
}

// Writes the operand as it appears in the instruction. Nothing here reads CPU state, so the output
// is the same whenever it is called.
void AppendInstructionOperand(SmallStringBase* dest, Operand operand, Fields f, u32 pc)
{
  switch (operand)
  {
    case Operand::rs:
      dest->append(GPR_NAMES[f.rs()]);
      break;
    case Operand::rt_:
    case Operand::rt:
      dest->append(GPR_NAMES[f.rt()]);
      break;
    case Operand::rd:
      dest->append(GPR_NAMES[f.rd()]);
      break;
    case Operand::shamt:
      dest->append_format("{}", f.shamt());
      break;
    case Operand::immu:
      dest->append_format("{}", f.imm16());
      break;
    case Operand::imm:
      dest->append_format("{:04x}", f.imm16());
      break;
    case Operand::rel:
      // Branch offsets count words from the delay slot. At pc 0x80010000 an offset field of 0xFFFF
      // is -1, shifted to -4, and gives 0x80010000, a branch to itself. The shift is done unsigned
      // so negative offsets wrap correctly.
      dest->append_format("{:08x}", pc + 4 + (static_cast<u32>(f.simm16()) << 2));
      break;
    case Operand::offsetrs:
      dest->append_format("{}({})", f.simm16(), GPR_NAMES[f.rs()]);
      break;
    case Operand::jt:
      // A jump keeps the top four address bits of the delay slot and replaces the rest: target
      // field 0x4000 at pc 0x80010000 gives 0x80010000.
      dest->append_format("{:08x}", ((pc + 4) & 0xF0000000u) + (f.target26() << 2));
      break;
    case Operand::copcc:
      dest->append((f.bits & (1u << 24)) ? 't' : 'f');
      break;
    case Operand::coprdc:
      // Control registers occupy the upper half of the name table, hence the + 32. Other
      // coprocessors have no names here and print the plain number.
      if (f.IsGTEForm())
        dest->append(s_gte_register_names[f.rd() + 32]);
      else
        dest->append_format("{}", f.rd());
      break;
    case Operand::coprd:
      if (f.IsGTEForm())
        dest->append(s_gte_register_names[f.rd()]);
      else
        dest->append_format("{}", f.rd());
      break;
    case Operand::coprt:
      if (f.IsGTEForm())
        dest->append(s_gte_register_names[f.rt()]);
      else
        dest->append_format("{}", f.rt());
      break;
    case Operand::cop:
      // The low two opcode bits are the coprocessor number: 0x10 gives 0 and 0x12 gives 2.
      dest->append_format("{}", f.op() & 3);
      break;
  }
}

// Values are those at the time of the call. For an instruction such as addu, whose template names
// `$rd`, called before execution this shows the old content of the destination.
void AppendCommentOperand(SmallStringBase* dest, Operand operand, Fields f)
{
  switch (operand)
  {
    case Operand::rs:
      AppendRegisterItem(dest, GPR_NAMES[f.rs()], g_state.r[f.rs()]);
      break;
    case Operand::rt:
      AppendRegisterItem(dest, GPR_NAMES[f.rt()], g_state.r[f.rt()]);
      break;
    case Operand::rd:
      AppendRegisterItem(dest, GPR_NAMES[f.rd()], g_state.r[f.rd()]);
      break;
    case Operand::offsetrs:
      AppendMemoryItem(dest, f);
      break;
    case Operand::coprdc:
      // Only GTE registers are shown; transfers with other coprocessors leave this operand out of
      // the comment. The same holds for the two cases below.
      if (f.IsGTEForm())
        AppendRegisterItem(dest, s_gte_register_names[f.rd() + 32], g_state.gte_regs.r[f.rd() + 32]);
      break;
    case Operand::coprd:
      if (f.IsGTEForm())
        AppendRegisterItem(dest, s_gte_register_names[f.rd()], g_state.gte_regs.r[f.rd()]);
      break;
    case Operand::coprt:
      if (f.IsGTEForm())
        AppendRegisterItem(dest, s_gte_register_names[f.rt()], g_state.gte_regs.r[f.rt()]);
      break;
    default: // written by the instruction, or constant
      break;
  }
}

// Walks a template; `on_text` receives literal characters, `on_operand` each placeholder.
template<typename TextFunc, typename OperandFunc>
void ExpandTemplate(const char* format, TextFunc on_text, OperandFunc on_operand, const char* function)
{
  // The view does not own its characters; the templates are string literals, so they outlive it.
  const std::string_view text(format);
  for (size_t i = 0; i < text.size();)
  {
    if (text[i] != '$')
    {
      on_text(text[i++]);
      continue;
    }

    // The text after `$` may be empty when it ends the template; that matches nothing and ends in
    // the panic, as does a misspelt name.
    const OperandName* match = MatchOperand(text.substr(i + 1));
    if (!match)
      ReportPanic("Panic triggered: 'Unknown operand'", function, __FILE_NAME__, __LINE__);

    on_operand(match->operand);
    // Skips the `$` and the matched name. In "mfc$cop $rt_" the first placeholder advances by
    // four, to the space.
    i += 1 + match->name.size();
  }
}

// The result of decoding, telling both Disassemble functions how to build their output.
enum class Choice : u8
{
  Template,     // expand `format`
  GTECommand,   // the command name with its flags; no comment
  RawCop,       // "<copN 0x...>" as text and comment
  RawCopNoNote, // "<copN 0x...>" as text, no comment
};

// `format` is set only for Choice::Template and stays null for the others.
struct TemplateChoice
{
  Choice choice;
  const char* format = nullptr;
};

// Coprocessor opcodes 0x10-0x13 are settled first, then opcodes 1 and 0, since these need further
// fields to tell instructions apart. The plain opcode table takes what remains.
TemplateChoice ChooseTemplate(u32 bits)
{
  const Fields f{bits};
  const u32 op = f.op();
  if (op >= 0x10 && op <= 0x13)
  {
    // Bit 25 separates coprocessor commands from register transfers.
    if (bits & (1u << 25))
    {
      // Every opcode 0x12 command goes to the GTE table, where undefined ones print as UNKNOWN.
      if (op == 0x12)
        return {Choice::GTECommand};
      if (op == 0x10 && f.funct() == 0x10)
        return {Choice::Template, "rfe"};
      return {(op == 0x10) ? Choice::RawCopNoNote : Choice::RawCop};
    }

    // Selectors 0, 2, 4 and 6 map to table entries 0 to 3, so 4 picks mtc. The test also keeps the
    // index within the four entries.
    const u32 selector = (bits >> 21) & 0xF;
    if ((selector & 1u) == 0 && selector <= 6)
      return {Choice::Template, s_cop_transfer_templates[selector / 2]};
    return {Choice::RawCopNoNote};
  }

  if (op == 1)
  {
    static constexpr const char* regimm[4] = {"bltz $rs, $rel", "bgez $rs, $rel", "bltzal $rs, $rel",
                                              "bgezal $rs, $rel"};
    // Bit 20 (link) becomes index bit 1 and bit 16 (the condition) becomes index bit 0. An rt
    // field of 0x11 has both set and gives 3, bgezal.
    return {Choice::Template, regimm[((bits >> 19) & 2u) | ((bits >> 16) & 1u)]};
  }

  if (op == 0)
    return {Choice::Template, s_special_templates[f.funct()]};

  return {Choice::Template, s_opcode_templates[op]};
}

// The mask drops the opcode and bit 25, leaving the 25 command bits: 0x42000001 prints as "<cop0
// 0x00000001>".
void AppendRawCop(SmallStringBase* dest, u32 bits)
{
  dest->append_format("<cop{} 0x{:08X}>", (bits >> 26) & 3, bits & 0x1FFFFFFu);
}

// Option bits are printed only if the command uses them. 0x4A486012 gives "mvmva sf m=0 v=0 t=3":
// the low six bits are 0x12, bit 19 is set, bit 10 is clear and bits 13-14 hold 3.
void AppendGTECommand(SmallStringBase* dest, u32 bits)
{
  const GTECommandEntry& entry = s_gte_commands[bits & 63];
  dest->append(entry.name);
  if (entry.has_sf && (bits & (1u << 19)))
    dest->append(" sf");
  if (entry.has_lm && (bits & (1u << 10)))
    dest->append(" lm");
  if (entry.has_mvmva_fields)
    dest->append_format(" m={} v={} t={}", (bits >> 17) & 3, (bits >> 15) & 3, (bits >> 13) & 3);
}

} // namespace

// Replaces whatever dest held. pc matters only for branch and jump targets.
void FormatInstruction(SmallStringBase* dest, u32 bits, u32 pc, const char* format)
{
  dest->clear();
  const Fields f{bits};
  ExpandTemplate(
    format, [dest](char ch) { dest->append(ch); },
    [dest, f, pc](Operand operand) { AppendInstructionOperand(dest, operand, f, pc); }, "CPU::FormatInstruction");
}

// Literal characters are discarded, so only operands contribute. dest is not cleared, so pass an
// empty string unless the items should follow earlier ones.
void FormatComment(SmallStringBase* dest, u32 bits, const char* format)
{
  const Fields f{bits};
  ExpandTemplate(
    format, [](char) {}, [dest, f](Operand operand) { AppendCommentOperand(dest, operand, f); },
    "CPU::FormatComment");
}

// pc must be the address the word was fetched from, or relative targets come out wrong.
void DisassembleInstruction(SmallStringBase* dest, u32 pc, u32 bits)
{
  const TemplateChoice choice = ChooseTemplate(bits);
  switch (choice.choice)
  {
    case Choice::Template:
      FormatInstruction(dest, bits, pc, choice.format);
      break;
    case Choice::GTECommand:
      AppendGTECommand(dest, bits);
      break;
    case Choice::RawCop:
    case Choice::RawCopNoNote:
      dest->clear();
      AppendRawCop(dest, bits);
      break;
  }
}

// The address parameter is unused: no comment item depends on it. The result can be empty, for
// instance for rfe, whose template has no placeholders, and LogExecutingInstruction then leaves
// out the separator.
void DisassembleInstructionComment(SmallStringBase* dest, u32, u32 bits)
{
  const TemplateChoice choice = ChooseTemplate(bits);
  switch (choice.choice)
  {
    case Choice::Template:
      FormatComment(dest, bits, choice.format);
      break;
    case Choice::RawCop:
      AppendRawCop(dest, bits);
      break;
    // These forms add nothing, so dest stays as it was passed in.
    case Choice::GTECommand:
    case Choice::RawCopNoNote:
      break;
  }
}

} // namespace CPU

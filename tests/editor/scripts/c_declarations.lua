-- Declarations handed to a foreign-function layer, and the code that uses them.
local decls = {}

decls.types = [[
typedef struct {
	int x, y;
	int width, height;
} rect_t;

typedef struct {
    unsigned char *pixels;   /* row after row */
    int stride;
} image_t;
]]

decls.functions = [=[
int  capture(rect_t *area, image_t *out);
void release(image_t *img);
/* a[b[i]] style indexing in comments: ]] is no closer here */
int  find_colour(const image_t *img, unsigned rgb,
                 int *x, int *y);
]=]

decls.macros = [==[
#define MAX_SIZE 4096
#if defined(ANDROID)
#  define LOG(x) android_log(x)
#else
#  define LOG(x) puts(x)
#endif
  if (a) { b(); } else { c(); }
]==]

decls.tabbed = "\tint\tcount;\n\
\tchar\tname[32];\n"

local function count_lines(text)
    local n = 0
  for _ in text:gmatch("\n") do
        n = n + 1
end
  return n
end

local function check(name, text)
if text:find("[[", 1, true) then
      return name .. " holds [["
  end
    if count_lines(text) == 0 then
  return name .. " is a single line"
    end
  return nil
end

local function all()
    local problems = {}
  for _, key in ipairs({ "types", "functions", "macros", "tabbed" }) do
      local p = check(key, decls[key])
    if p then
            problems[#problems + 1] = p
  end
    end
      return problems
end

--[====[
    Notes on the layout of image_t:
        pixels  - rows of stride bytes
        stride  - may be larger than width * 4
    ]]  ]=]  ]==]  ]===]  none of these end this note
]====]

local function describe(img)
  local parts = {}
local s = [[
image:
  stride ]] .. img.stride .. [[

  rows   ]] .. img.rows
    parts[#parts + 1] = s
  if img.rows > 100 then
      parts[#parts + 1] = [[
  (large)]]
  end
    return table.concat(parts)
end

local lookup = {
    [ [[key with spaces]] ] = 1,
  [ [=[key ]] with closer]=] ] = 2,
}

local function first_key()
  for k in pairs(lookup) do
      return k
  end
end

local matrix = { { 1, 2 }, { 3, 4 } }
local cell = matrix[1][2]

---[[ a line comment that looks like a long one
local enabled = true
--]]

local function sum(t)
  local total = 0
for i = 1, #t do
    local row = t[i]
        for j = 1, #row do
      total = total + row[j]
  end
      end
    return total
end

return {
  decls = decls,
    all = all,
  describe = describe,
      first_key = first_key,
  cell = cell,
    enabled = enabled,
  sum = sum,
}

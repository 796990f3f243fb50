#!/usr/bin/env lua
-- A command-line tool whose help texts live in long strings.

local usage = [[
usage: sync [options] SOURCE TARGET

Options:
  -n, --dry-run     show what would be copied
  -v, --verbose     print every file
	-x PATTERN        exclude files matching PATTERN

If TARGET does not exist, it is created.
  for each file in SOURCE:
      copy it when it is newer
  end
]]

local details = {
  ["dry-run"] = [==[
--dry-run
    Nothing is written. Each line that would be copied is printed as
        copy SOURCE/a.txt -> TARGET/a.txt
    and the run ends with a summary.
]==],
verbose = [=[
--verbose
	Prints each file as it goes; with a second -v also the files
	that are skipped, marked "[[skip]]".
]=],
    exclude = [[
-x PATTERN
  A Lua pattern: "%.bak$" skips backups.
  function names, if any, are matched as text:
      function foo() end
]],
}

local function help(topic)
if topic == nil then
      io.write(usage)
  return
    end
      local text = details[topic]
  if text then
    io.write(text)
else
        io.write("no help for '" .. topic .. "'\n")
    end
end

local function parse(args)
  local opts = { exclude = {} }
    local i = 1
  while i <= #args do
local a = args[i]
      if a == "-n" or a == "--dry-run" then
    opts.dry = true
  elseif a == "-v" or a == "--verbose" then
        opts.verbose = (opts.verbose or 0) + 1
      elseif a == "-x" then
  i = i + 1
    opts.exclude[#opts.exclude + 1] = args[i]
  elseif a:sub(1, 2) == "--" then
      return nil, "unknown option " .. a
    else
  opts[#opts + 1] = a
  end
    i = i + 1
  end
      return opts
end

local summary = "copied %d files, \z
                 skipped %d, \z
                 failed %d"

local banner = "sync 1.2 \
   (long strings kept as they are)"

local report = [[
Summary
=======
]] .. "%s\n" .. [=[
-------
  end of report ]] and more
]=]

local function excluded(name, patterns)
  for _, p in ipairs(patterns) do
        if name:find(p) then return true end
  end
    return false
end

local function run(args)
local opts, err = parse(args)
  if not opts then
  io.stderr:write(err, "\n")
    help()
      return 2
  end
  if #opts < 2 then
    help()
  return 1
  end
    local copied, skipped, failed = 0, 0, 0
  for _, name in ipairs(opts) do
      if excluded(name, opts.exclude) then
  skipped = skipped + 1
    elseif opts.dry then
            print("copy " .. name)
      copied = copied + 1
    else
  copied = copied + 1
      end
  end
  print(banner)
    print(report:format(summary:format(copied, skipped, failed)))
return 0
end

--[[ run(arg) is called by the launcher;
     tests call run{...} directly. ]] local M = { run = run, help = help }

    --[=[ kept for the old launcher:
    if arg then
      os.exit(run(arg))
    end
    ]=]
return M

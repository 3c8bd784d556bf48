-- wrk script of remote_routes_bench.py: posts one JSON body, read from the
-- file given first, with the bearer token given second ("-" for none),
-- waiting the milliseconds given third before each request (0: none), and
-- prints how many answers came with each status ("status 200 1234").
--   wrk ... -s remote_wrk_post.lua URL -- BODY_FILE TOKEN DELAY_MS
local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  local file = assert(io.open(args[1], "rb"))
  local body = file:read("*a")
  file:close()
  local headers = { ["Content-Type"] = "application/json" }
  if args[2] ~= "-" then
    headers["Authorization"] = "Bearer " .. args[2]
  end
  request_text = wrk.format("POST", wrk.path, headers, body)
  pause = tonumber(args[3])
  statuses = {}
end

function request()
  return request_text
end

function delay()
  return pause
end

function response(status)
  statuses[status] = (statuses[status] or 0) + 1
end

function done()
  local total = {}
  for _, thread in ipairs(threads) do
    for status, count in pairs(thread:get("statuses")) do
      total[status] = (total[status] or 0) + count
    end
  end
  for status, count in pairs(total) do
    io.write(string.format("status %d %d\n", status, count))
  end
end

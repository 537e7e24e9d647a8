# The operation from Ruby through ruby-vips, a binding that knows nothing of it: libvips lists
# it, and Image#shardallize is there.
# ruby ruby_client_test.rb SHARDALLIZE SAMPLE   (VIPSHOME names the lib/ that holds the module)
require "vips"
require "tmpdir"

program, sample = ARGV
failures = []
Vips.cache_set_max(0)

Dir.mktmpdir("shard-ruby") do |dir|
  cli = File.join(dir, "cli.png")
  system({"XDG_CONFIG_HOME" => dir}, program, "-q", "-c", "20", sample, cli) or
    failures << "the command line failed"
  theirs = Vips::Image.new_from_file(cli).write_to_memory
  first = Vips::Image.new_from_file(sample).shardallize(cell: 20)
  failures << "not the command line's pixels" unless first.write_to_memory == theirs
  failures << "another call, other cells" unless
    Vips::Image.new_from_file(sample).shardallize(cell: 20).write_to_memory == theirs
  threads = 4.times.map do
    Thread.new { Vips::Image.new_from_file(sample).shardallize(cell: 20).write_to_memory }
  end
  failures << "a thread's call differs" unless threads.map(&:value).all? { |m| m == theirs }
  failures << "variant 3 gives the same cells" if
    Vips::Image.new_from_file(sample).shardallize(cell: 20, variant: 3).write_to_memory == theirs
  begin
    Vips::Image.new_from_file(sample).shardallize(cell: 301)
    failures << "cell 301 was taken"
  rescue Vips::Error => e
    failures << "cell 301: #{e.message}" unless
      e.message.include?("shardallize: the cell size must be a whole number from 3 to 300, not 301")
  end
end

failures.each { |f| warn "FAIL: #{f}" }
exit(failures.empty? ? 0 : 1)

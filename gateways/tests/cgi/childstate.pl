#!/usr/bin/perl
# Reports what a CGI child was started with: its environment, descriptors, process group,
# signal state and working directory.
use strict;
use Cwd;

print "Content-Type: text/plain\n\n";
print "$_=$ENV{$_}\n" for sort keys %ENV;
opendir(my $dir, "/proc/self/fd") or die;
my @fds = sort grep { /^\d+$/ } readdir($dir);
closedir($dir);
# The listing's own descriptor is one of them.
print "fds=", scalar(@fds) - 1, "\n";
print "pgrp=", (getpgrp() == $$ ? "own" : "inherited"), "\n";
open(my $status, "<", "/proc/self/status") or die;
while (<$status>) {
    print if /^Sig(Ign|Blk):/;
}
print "cwd=", getcwd(), "\n";

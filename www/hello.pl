#!/usr/bin/perl
# A CGI program: the server passes the request in the environment and standard input, and
# sends what the program prints (headers, an empty line, the body) to the client.
use strict;
use warnings;

sub h {
    my ($text) = @_;
    $text = '' unless defined $text;
    $text =~ s/&/&amp;/g;
    $text =~ s/</&lt;/g;
    $text =~ s/>/&gt;/g;
    $text =~ s/"/&quot;/g;
    return $text;
}

print "Content-Type: text/html; charset=utf-8\r\n\r\n";
print "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">",
  "<title>Hello from Perl</title><link rel=\"stylesheet\" href=\"/style.css\"></head>\n",
  "<body><main><h1>Hello from Perl</h1>\n<table>\n";
for my $name (qw(REQUEST_METHOD SCRIPT_NAME QUERY_STRING PATH_INFO REMOTE_ADDR SERVER_SOFTWARE)) {
    print "<tr><th>", h($name), "</th><td>", h($ENV{$name}), "</td></tr>\n";
}
print "<tr><th>Perl</th><td>", h(sprintf('%vd', $^V)), "</td></tr>\n";
print "</table>\n<p><a href=\"/\">Back to the start page</a></p></main></body></html>\n";
